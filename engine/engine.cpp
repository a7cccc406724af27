// Zembra.exe: runs one ".zb" script per start. Checks the command line,
// scans the script, then opens the console and the script window that the
// script asks for.

#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "messages.h"
#include "scan.h"

// The script path is used exactly as given: an asterisk in it must reach
// fopen unexpanded, so MinGW's command-line globbing stays off.
extern "C" {
int _dowildcard = 0;
}

// Set in the environment of a copy started by the elevated relaunch. Where
// "runas" starts the copy without elevation (Wine, or elevation prompts
// turned off) the copy would relaunch again for ever; a copy that finds the
// marker and is still not elevated stops the chain instead. The copy's
// command line stays untouched.
static const char kRelaunchMarker[] = "ZEMBRA_RELAUNCHED";

// The C runtime's split of the wide command line, by the same rules that
// made argv (the last argument is its _startupinfo, a lone int). The name
// is msvcrt's own; no public header declares it.
extern "C" int __wgetmainargs(  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
    int* count, wchar_t*** arguments, wchar_t*** environment, int expand_wildcards,
    int* startup_info);

// The shell passes the command line in UTF-16; argv is that line in the
// ANSI code page, converted with "best fit": a character the code page
// lacks becomes a similar one or "?". A fullwidth T makes
// "C:\x\<T>ools\run.zb" the path of another file, C:\x\Tools\run.zb; a
// fullwidth quote becomes '"' and moves the borders of the arguments. An
// argument is used only when it converts back to exactly the wide argument
// the shell passed.
static bool is_exact_argument(int index, const char* argument)
{
    // The argument and the line each convert back to at most one wide
    // character per byte of the ANSI line.
    const char* line = GetCommandLineA();
    int room = static_cast<int>(strlen(line)) + 1;
    auto* back = static_cast<wchar_t*>(malloc(sizeof(wchar_t) * room));
    if (back == nullptr)
        return false;
    // The common case costs one conversion and no split: the whole line
    // converts back to itself, so the conversion changed nothing.
    bool exact = MultiByteToWideChar(CP_ACP, 0, line, -1, back, room) > 0 &&
                 wcscmp(back, GetCommandLineW()) == 0;
    if (!exact) {
        int count = 0;
        wchar_t** arguments = nullptr;
        wchar_t** environment = nullptr;
        int startup_info = 0;
        exact = __wgetmainargs(&count, &arguments, &environment, 0, &startup_info) >= 0 &&
                index < count && MultiByteToWideChar(CP_ACP, 0, argument, -1, back, room) > 0 &&
                wcscmp(back, arguments[index]) == 0;
    }
    free(back);
    return exact;
}

int is_run_as_admin()
{
    int result = 0;
    HANDLE token = nullptr;

    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        TOKEN_ELEVATION elevation = {};
        DWORD size = 0;
        if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size))
            result = elevation.TokenIsElevated != 0;
    }
    if (token != nullptr)
        CloseHandle(token);
    return result;
}

static int needs_relaunch()
{
    return !is_run_as_admin();
}

static int show_open_failure()
{
    MessageBoxA(nullptr, ZEMBRA_CANNOT_OPEN_TEXT, ZEMBRA_ERROR_CAPTION, MB_OK | MB_ICONERROR);
    return 1;
}

static int show_elevation_denied()
{
    MessageBoxA(nullptr, ZEMBRA_DENIED_TEXT, ZEMBRA_DENIED_CAPTION, MB_OK | MB_ICONERROR);
    return 1;
}

// Only the relaunch needs SHELL32. Loaded here rather than imported, it and
// the DLLs it pulls in stay out of every other start (under Wine that import
// alone made start-up several percent slower). It is a known DLL, so the
// system's own copy is the one mapped. It stays loaded: the engine ends right
// after the call, and the shell may still be at work in this process.
static bool shell_execute_ex(SHELLEXECUTEINFOA* request)
{
    using shell_execute_fn = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (shell == nullptr)
        return false;
    auto shell_execute = reinterpret_cast<shell_execute_fn>(
        reinterpret_cast<void (*)()>(GetProcAddress(shell, "ShellExecuteExA")));
    // cppcheck-suppress resourceLeak
    return shell_execute != nullptr && shell_execute(request);
}

// Starts a copy of the engine through the elevation prompt and returns the
// exit code for this copy: 0 once the copy is started, 1 when it is not.
static int relaunch_elevated(const char* program, const char* script_path)
{
    if (GetEnvironmentVariableA(kRelaunchMarker, nullptr, 0) != 0)
        return show_elevation_denied();

    // "runas" starts whatever program argv[0] names: changed by the
    // conversion, it may name another one.
    if (!is_exact_argument(0, program))
        return show_elevation_denied();

    // A cut path could name another file: refuse rather than pass one on.
    char parameters[512];
    int length = snprintf(parameters, sizeof parameters, "\"%s\"", script_path);
    if (length < 0 || length >= static_cast<int>(sizeof parameters))
        return show_elevation_denied();

    SetEnvironmentVariableA(kRelaunchMarker, "1");

    SHELLEXECUTEINFOA request = {};
    request.cbSize = sizeof request;
    request.lpVerb = "runas";
    request.lpFile = program;
    request.lpParameters = parameters;
    request.nShow = SW_SHOWNORMAL;
    return shell_execute_ex(&request) ? 0 : show_elevation_denied();
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;

    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);

        // The class has no background brush: every paint fills just the
        // part that needs it.
        HBRUSH background = CreateSolidBrush(RGB(245, 245, 245));
        FillRect(dc, &paint.rcPaint, background);
        DeleteObject(background);

        if (g_window_text[0] != '\0') {
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(30, 30, 30));
            HFONT font = CreateFontA(20, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET,
                                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                     "Segoe UI");
            HGDIOBJ previous = SelectObject(dc, font);
            TextOutA(dc, 30, 40, g_window_text, static_cast<int>(strlen(g_window_text)));
            SelectObject(dc, previous);
            DeleteObject(font);
        }

        EndPaint(window, &paint);
        return 0;
    }
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void create_native_window()
{
    HINSTANCE instance = GetModuleHandleA(nullptr);

    WNDCLASSEXA window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.lpszClassName = "ZembraWindowClass";
    RegisterClassExA(&window_class);

    HWND window = CreateWindowExA(0, "ZembraWindowClass", g_window_title,
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 500, 400,
                                  nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return;

    MSG message = {};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Gives a standard stream the console. freopen is the usual way, but a
// program that the shell starts gets no standard handles at all, and Wine's
// msvcrt then marks descriptors 0 to 2 as -2 and refuses freopen on their
// streams (Windows keeps the descriptors). There the device is opened on a
// fresh descriptor, moved onto the stream's own number with _dup2, and the
// stream is pointed back at that number.
static void bind_to_console(FILE* stream, int descriptor, const char* device, const char* mode)
{
    // freopen returns the stream itself, which stays open.
    // cppcheck-suppress leakReturnValNotUsed
    if (freopen(device, mode, stream) != nullptr)
        return;
    int fresh = _open(device, descriptor == 0 ? _O_RDONLY : _O_WRONLY);
    if (fresh < 0)
        return;
    if (fresh != descriptor) {
        _dup2(fresh, descriptor);
        _close(fresh);
    }
    stream->_file = descriptor;
}

void open_zembra_console()
{
    if (!AllocConsole())
        return;
    // A new console shows bytes in the OEM code page, while every path the
    // engine has is in the ANSI code page: "caf\xe9" would show as "caf"
    // and a theta. The console is the engine's own, so it gets the ANSI page.
    SetConsoleOutputCP(GetACP());
    bind_to_console(stdout, 1, "CONOUT$", "w");
    bind_to_console(stderr, 2, "CONOUT$", "w");
    bind_to_console(stdin, 0, "CONIN$", "r");
    puts("[Zembra Console Activated]\n");
    fflush(stdout);
}

// The console stage: banner and run report. Each write is flushed so that
// the text is on screen before the window or the prompt takes over.
static void run_console_stage(const char* script_path)
{
    open_zembra_console();
    printf("Executing script: %s\n", script_path);
    fflush(stdout);
    printf("Admin privileges: %s\n\n", is_run_as_admin() ? "YES" : "NO");
    fflush(stdout);
}

static void run_exit_prompt()
{
    printf("\nScript finished execution.\nPress Enter to exit console...");
    fflush(stdout);
    getchar();
}

int main(int argc, char** argv)
{
    if (argc <= 1) {
        MessageBoxA(nullptr,
                    "Zembra Engine v3.0\n\nUsage: Double-click any .zb file to run it instantly!",
                    "Zembra", MB_OK | MB_ICONINFORMATION);
        return 1;
    }

    const char* script_path = argv[1];
    if (!check_extension(script_path)) {
        MessageBoxA(nullptr, ZEMBRA_NOT_ZB_TEXT, ZEMBRA_ERROR_CAPTION, MB_OK | MB_ICONERROR);
        return 1;
    }

    // A path the conversion changed names another file, or none: it is
    // never opened.
    if (!is_exact_argument(1, script_path))
        return show_open_failure();

    FILE* script = fopen(script_path, "r");
    if (script == nullptr)
        return show_open_failure();

    scan_outcome outcome = scan_script(script, needs_relaunch);
    // Closed before anything is shown: the script may change or go while
    // its window is open.
    fclose(script);
    if (outcome == SCAN_RELAUNCH)
        return relaunch_elevated(argv[0], script_path);

    if (g_use_console)
        run_console_stage(script_path);
    if (g_use_window)
        create_native_window();
    else if (g_use_console)
        run_exit_prompt();
    return 0;
}
