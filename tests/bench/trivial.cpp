// The start-up floor: a GUI program with the engine's flags and manifest
// that does nothing but what every such program does. Like the engine it
// shows a box when started without an argument, so it links USER32 as a
// GUI program does; with an argument it ends at once.

#include <windows.h>

int main(int argc, char**)
{
    if (argc <= 1)
        MessageBoxA(nullptr, "trivial", "trivial", MB_OK);
    return 0;
}
