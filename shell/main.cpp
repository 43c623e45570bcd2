// Program entry of wandtool.
#include "shell/main.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    return Main_run(hInstance);
}
