// A stand-in for the system's "timeout" utility, which Wine lacks: the
// removal program's self-deletion command runs "timeout /t 1" and relies on
// its pause of about a second.
//
// Built with PLANTED, it is the program that someone plants as "timeout.exe"
// in a working directory: it leaves the file "planted-timeout-ran" beside
// itself, so a test sees that it ran.
#include <windows.h>

int main()
{
#ifdef PLANTED
    char path[MAX_PATH + 32] = "";
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\')
        --length;
    lstrcpyA(path + length, "planted-timeout-ran");
    HANDLE marker = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
#endif
    Sleep(1000);
    return 0;
}
