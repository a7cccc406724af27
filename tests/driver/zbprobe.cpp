// zbprobe.exe: a small GUI program for the driver's own tests. It does one
// thing per start, chosen by its arguments, and ends with a known code.
//   zbprobe.exe exit <code>                      ends with that code
//   zbprobe.exe box <caption> <text> <type>      MessageBoxA; exit code = answer
//   zbprobe.exe pick <title> <result file>       SHBrowseForFolderA; writes the
//                                                chosen path (exit 0) or exits 2
//   zbprobe.exe env <name> <result file>         writes the variable's value
//   zbprobe.exe elevated                         exit 1 elevated, 0 not
//   zbprobe.exe regwrite <key under HKCU>        RegCreateKeyExA + RegSetValueExA
//   zbprobe.exe cmdline <result file>            writes GetCommandLineW as UTF-8
//   zbprobe.exe handles <result file>            writes one digit per standard
//                                                handle (in, out, error): 0 null, 1 set
//   zbprobe.exe console <hex>                    AllocConsole, writes the UTF-8
//                                                text (hex bytes) with WriteConsoleW,
//                                                waits for Enter; exit 0

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int write_result(const char* path, const char* text)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return 3;
    fputs(text, file);
    fclose(file);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "exit") == 0)
        return atoi(argv[2]);
    if (argc >= 5 && strcmp(argv[1], "box") == 0)
        return MessageBoxA(nullptr, argv[3], argv[2], static_cast<UINT>(strtoul(argv[4], nullptr, 0)));
    if (argc >= 4 && strcmp(argv[1], "pick") == 0) {
        CoInitialize(nullptr);
        BROWSEINFOA info = {};
        info.lpszTitle = argv[2];
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        LPITEMIDLIST item = SHBrowseForFolderA(&info);
        if (!item)
            return 2;
        char path[MAX_PATH] = "";
        SHGetPathFromIDListA(item, path);
        CoTaskMemFree(item);
        return write_result(argv[3], path);
    }
    if (argc >= 4 && strcmp(argv[1], "env") == 0) {
        const char* value = getenv(argv[2]);
        return write_result(argv[3], value ? value : "(unset)");
    }
    if (argc >= 2 && strcmp(argv[1], "elevated") == 0) {
        HANDLE token = nullptr;
        TOKEN_ELEVATION elevation = {};
        DWORD size = 0;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
        CloseHandle(token);
        return elevation.TokenIsElevated ? 1 : 0;
    }
    if (argc >= 3 && strcmp(argv[1], "regwrite") == 0) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, argv[2], 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return 5;
        const char value[] = "probe";
        LONG status = RegSetValueExA(key, "Probe", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                     sizeof value);
        RegCloseKey(key);
        return status == ERROR_SUCCESS ? 0 : 6;
    }
    if (argc >= 3 && strcmp(argv[1], "cmdline") == 0) {
        const wchar_t* line = GetCommandLineW();
        int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
        std::string text(n, '\0');
        WideCharToMultiByte(CP_UTF8, 0, line, -1, text.data(), n, nullptr, nullptr);
        return write_result(argv[2], text.c_str());
    }
    if (argc >= 3 && strcmp(argv[1], "handles") == 0) {
        char text[4] = {GetStdHandle(STD_INPUT_HANDLE) ? '1' : '0',
                        GetStdHandle(STD_OUTPUT_HANDLE) ? '1' : '0',
                        GetStdHandle(STD_ERROR_HANDLE) ? '1' : '0', '\0'};
        return write_result(argv[2], text);
    }
    if (argc >= 3 && strcmp(argv[1], "console") == 0) {
        std::string bytes;
        for (const char* h = argv[2]; h[0] && h[1]; h += 2) {
            char two[3] = {h[0], h[1], '\0'};
            bytes += static_cast<char>(strtol(two, nullptr, 16));
        }
        std::wstring text(bytes.size(), L'\0');
        text.resize(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                        text.data(), static_cast<int>(text.size())));
        if (!AllocConsole())
            return 4;
        HANDLE out = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        HANDLE in = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD done = 0;
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
        wchar_t line[64];
        ReadConsoleW(in, line, 64, &done, nullptr);
        return 0;
    }
    return 100;
}
