// Program entry of wandtool.
#include "app/main.h"
#include "app/start_options.h"

// 2: a start option (the data folder of an installed program) could not be carried
// out; the reason has been shown.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    if (!bApp_start_options(GetCommandLineW())) return 2;
    return Main_run(hInstance);
}
