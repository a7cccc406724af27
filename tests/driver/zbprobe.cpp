// zbprobe.exe: a small GUI program for the driver's own tests. It does one
// thing per start, chosen by its arguments, and ends with a known code.
//   zbprobe.exe exit <code>                      ends with that code
//   zbprobe.exe box <caption> <text> <type>      MessageBoxA; exit code = answer
//   zbprobe.exe pick <title> <result file>       SHBrowseForFolderA; writes the
//                                                chosen path (exit 0) or exits 2
//   zbprobe.exe env <name> <result file>         writes the variable's value
//   zbprobe.exe elevated                         exit 1 elevated, 0 not
//   zbprobe.exe regwrite <key under HKCU>        RegCreateKeyExA + RegSetValueExA

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    return 100;
}
