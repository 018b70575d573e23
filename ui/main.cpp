// The entry point of tessaline.exe: opens the editor and runs the message
// loop until the main window has been closed. Everything else is in the
// tessaline_ui library, which the tests drive without this loop.
#include "ui/editor.h"

#include "generated/version.h"

#include <cstdio>
#include <cstring>
#include <string>

// "tessaline.exe --version" prints the release's version instead of opening
// the editor. A GUI program has no console of its own: write to the one it
// was started from, if its output is not already redirected.
static int PrintVersion()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((out == NULL || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
        std::freopen("CONOUT$", "w", stdout);
    std::printf("tessaline %s\n", TESSALINE_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int)
{
    if (command_line && std::strcmp(command_line, "--version") == 0)
        return PrintVersion();
    if (!editor_open(instance))
        return 1;
    // A map named on the command line (quoted when its path has spaces):
    // as "from map...", its settings fill the form and its level is drawn
    // beneath the path.
    if (command_line && *command_line) {
        std::string map = command_line;
        if (map.size() >= 2 && map.front() == '"' && map.back() == '"')
            map = map.substr(1, map.size() - 2);
        editor_load_from_map(map.c_str());
    }
    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, NULL, 0, 0)) > 0)
        editor_dispatch(&msg);
    // The window is gone now, so the class can go too.
    UnregisterClassA(editor_class_name, hinst);
    return got == 0 ? (int)msg.wParam : 1;
}
