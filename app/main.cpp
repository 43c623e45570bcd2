// Program entry of wandtool.
#include "app/main.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    return Main_run(hInstance);
}
