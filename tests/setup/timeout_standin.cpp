// A stand-in for the system's "timeout" utility, which Wine lacks: the
// removal program's self-deletion command runs "timeout /t 1" and relies on
// its pause of about a second.
#include <windows.h>

int main()
{
    Sleep(1000);
    return 0;
}
