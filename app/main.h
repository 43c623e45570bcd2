#pragma once
// Program start, product modes and the main window.
#include <windows.h>

#include <cstdint>

// Product mode, fixed at build time: 0 utilities suite, 1 Renesas tester,
// 2 TWII boot loader, 3 Pocket-model software updater (the shipped build).
extern const unsigned iProduct_mode;

inline constexpr char szMain_class[] = "TUVO_UTILITIES";

// The application's one record: the program's instance, its main window and the
// texts and timer of that window. Windows calls the window and dialog procedures
// with no parameter of ours, and every dialog needs the instance and the owner
// window, so the record is the one global of the application.
struct MAIN_program {
    HINSTANCE hMain_instance;  // recorded after the main window is created
    HWND hMain_window;         // recorded on every message of the main window
    char szMain_title[100];    // title text
    char szMain_menu[32];      // menu resource named by the class
    char szMain_caption[500];  // main window caption
    UINT_PTR uMain_timer;      // id of the main window's timer
    std::uint32_t dMain_ticks; // timer ticks run since the start
};
extern MAIN_program Main;

// Steps 1 and 3 of the start: mode texts, release number, caption.
void Main_prepare_texts();
// Registers the class "TUVO_UTILITIES"; answers the atom or 0.
ATOM Main_register_class(HINSTANCE hInstance);
// Creates the main window with the placement rules of the start; answers it or null.
HWND Main_create_window(HINSTANCE hInstance);
LRESULT CALLBACK Main_window_proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Name of the registered message that asks the main window for the pacing floor of
// the run so far (the sum of the waits the program prescribed, base/wait.h), in ms.
inline constexpr char szMAIN_PACING_FLOOR_MESSAGE[] = "wandtool pacing floor";
// The whole program start: what WinMain runs. -1 class not registered, 33 no window.
int Main_run(HINSTANCE hInstance);

// The texts of the two faces.
void Main_release_text(char *szText, std::uint32_t dSize);
void Main_status_text(char *szText, std::uint32_t dSize);
const char *Main_memory_map_text(std::uint32_t iDevice);
// Paints the face of the product mode into hDC over the client rectangle.
void Main_paint_face(HWND hWnd, HDC hDC);
// Gives every flash block its guarded buffer, filled with 0xFF (once per run).
void Main_prepare_flash_blocks();
// Asks whether to close a link whose interface is not compatible.
void Main_compatibility_question();
