// zbconsole.exe: reads or types into the console of another process, so
// that the test program never gives up its own standard streams.
//   zbconsole.exe read <pid>        writes "cursor X Y", "title T", then one
//                                   "|row" line per visible row (the cells
//                                   as ReadConsoleOutputCharacterA gives
//                                   them), then one "~row" line per row (the
//                                   cells read as UTF-16, written as UTF-8)
//   zbconsole.exe type <pid> <hex>  one key press per byte; 0D/0A Enter,
//                                   1A Ctrl+Z
// Exit code 0 on success; otherwise 1 with a message on standard output.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HANDLE g_out = nullptr;

void say(const std::string& text)
{
    DWORD done = 0;
    WriteFile(g_out, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

int failed(const char* what)
{
    char text[256];
    snprintf(text, sizeof text, "%s failed, error %lu\n", what, GetLastError());
    say(text);
    return 1;
}

// One snapshot of the screen: the cursor, the title and each row, narrow
// and wide, into out. The cursor's position as it was before the rows were
// read goes into *before.
int snapshot(HANDLE screen, std::string* out, CONSOLE_SCREEN_BUFFER_INFO* before)
{
    CONSOLE_SCREEN_BUFFER_INFO& info = *before;
    if (!GetConsoleScreenBufferInfo(screen, &info))
        return failed("GetConsoleScreenBufferInfo");
    char line[64];
    snprintf(line, sizeof line, "cursor %d %d\n", info.dwCursorPosition.X - info.srWindow.Left,
             info.dwCursorPosition.Y - info.srWindow.Top);
    *out = line;
    char title[1024] = "";
    GetConsoleTitleA(title, sizeof title);
    *out += std::string("title ") + title + "\n";
    int width = info.srWindow.Right - info.srWindow.Left + 1;
    for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
        std::string row(width, ' ');
        DWORD got = 0;
        COORD at = {info.srWindow.Left, y};
        if (!ReadConsoleOutputCharacterA(screen, row.data(), width, at, &got))
            return failed("ReadConsoleOutputCharacterA");
        row.resize(got);
        while (!row.empty() && (row.back() == ' ' || row.back() == '\0'))
            row.pop_back();
        *out += "|" + row + "\n";
    }
    for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
        std::wstring cells(width, L' ');
        DWORD got = 0;
        COORD at = {info.srWindow.Left, y};
        if (!ReadConsoleOutputCharacterW(screen, cells.data(), width, at, &got))
            return failed("ReadConsoleOutputCharacterW");
        cells.resize(got);
        while (!cells.empty() && (cells.back() == L' ' || cells.back() == L'\0'))
            cells.pop_back();
        std::string row;
        if (!cells.empty()) {
            int n = WideCharToMultiByte(CP_UTF8, 0, cells.data(), static_cast<int>(cells.size()),
                                        nullptr, 0, nullptr, nullptr);
            row.resize(n);
            WideCharToMultiByte(CP_UTF8, 0, cells.data(), static_cast<int>(cells.size()), row.data(),
                                n, nullptr, nullptr);
        }
        *out += "~" + row + "\n";
    }
    return 0;
}

int read_screen()
{
    HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE)
        return failed("CreateFile(CONOUT$)");
    // The rows take many calls, and the program may write between them: a
    // snapshot counts only when the cursor is where it was before its rows
    // were read, so that cursor and text are of one moment.
    std::string out;
    for (int attempt = 0; attempt < 50; ++attempt) {
        CONSOLE_SCREEN_BUFFER_INFO before, after;
        if (snapshot(screen, &out, &before) != 0)
            return 1;
        if (!GetConsoleScreenBufferInfo(screen, &after))
            return failed("GetConsoleScreenBufferInfo");
        if (before.dwCursorPosition.X == after.dwCursorPosition.X &&
            before.dwCursorPosition.Y == after.dwCursorPosition.Y &&
            before.srWindow.Top == after.srWindow.Top && before.srWindow.Left == after.srWindow.Left)
            break;
        Sleep(20);
    }
    say(out);
    CloseHandle(screen);
    return 0;
}

void key(INPUT_RECORD* records, int* n, WORD virtual_key, char ch, DWORD control)
{
    for (int down = 1; down >= 0; --down) {
        INPUT_RECORD& r = records[(*n)++];
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = down;
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.wVirtualKeyCode = virtual_key;
        r.Event.KeyEvent.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyA(virtual_key, 0));
        r.Event.KeyEvent.uChar.AsciiChar = ch;
        r.Event.KeyEvent.dwControlKeyState = control;
    }
}

int type_keys(const char* hex)
{
    HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE)
        return failed("CreateFile(CONIN$)");
    size_t count = strlen(hex) / 2;
    INPUT_RECORD* records = static_cast<INPUT_RECORD*>(calloc(count * 2 + 2, sizeof(INPUT_RECORD)));
    int n = 0;
    for (size_t i = 0; i < count; ++i) {
        char two[3] = {hex[2 * i], hex[2 * i + 1], 0};
        char c = static_cast<char>(strtol(two, nullptr, 16));
        if (c == '\r' || c == '\n') {
            key(records, &n, VK_RETURN, '\r', 0);
        } else if (c == 0x1A) {
            key(records, &n, 'Z', 0x1A, LEFT_CTRL_PRESSED);
        } else {
            SHORT scan = VkKeyScanA(c);
            WORD vk = scan == -1 ? 0 : static_cast<WORD>(scan & 0xFF);
            key(records, &n, vk, c, (scan != -1 && (scan & 0x100)) ? SHIFT_PRESSED : 0);
        }
    }
    DWORD written = 0;
    BOOL ok = WriteConsoleInputA(input, records, n, &written);
    free(records);
    CloseHandle(input);
    if (!ok)
        return failed("WriteConsoleInputA");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc < 3) {
        say("usage: zbconsole.exe read <pid> | type <pid> <hex>\n");
        return 1;
    }
    DWORD pid = strtoul(argv[2], nullptr, 10);
    FreeConsole();
    if (!AttachConsole(pid))
        return failed("AttachConsole");
    if (strcmp(argv[1], "read") == 0)
        return read_screen();
    if (strcmp(argv[1], "type") == 0 && argc >= 4)
        return type_keys(argv[3]);
    say("unknown command\n");
    return 1;
}
