#pragma once
// Shared utility dialogs: the entry box and its typed forms, the choice box,
// the system status dialog, the pause, date code and About dialogs, and the
// show-and-enable, list-row and text log helpers.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>

#include "app/utility_core.h"

// Box request flags.
inline constexpr std::uint32_t BOX_ENTRY = 0x1;
inline constexpr std::uint32_t BOX_DECIMAL = 0x2;
inline constexpr std::uint32_t BOX_LIST = 0x80;
inline constexpr std::uint32_t N_BOX_CHOICES = 20;

// What dialog 1 shows: Entry_box and Choice_box fill one in and open the box with it
// (the box keeps it in its window while it is open).
struct BOX_request {
    HWND hOwner;                          // centre over this window; null: the main window
    std::uint32_t tFlags;                 // BOX_*
    std::uint32_t dCount;                 // choices (at most 19)
    std::uint16_t wDefault;               // value of the choice selected at opening
    char szCaption[500];                  // window title
    char szMessage[500];                  // text above the field or list; lines end in CR
    char szEntry[500];                    // entry field text, in and out
    std::uint32_t dMaximum;               // characters the field accepts (at most 50)
    std::uint16_t qwValue[N_BOX_CHOICES]; // value of each choice
    char qszLabel[N_BOX_CHOICES][51];     // text of each choice
};
// The request the open box hDlg shows (tests read what it asks).
const BOX_request &Box_request_of(HWND hDlg);

std::uint32_t Entry_box(HWND hOwner, const char *szCaption, char *szText, std::uint32_t dMode, std::uint32_t dMaximum);
std::uint32_t Entry_float(HWND hOwner, const char *szCaption, float *pfValue);
std::uint32_t Entry_dec32(HWND hOwner, const char *szCaption, std::uint32_t *pdValue);
// A number that guards something (an authorization, which flash blocks may be
// written): the typed text must be one whole unsigned decimal number; anything else
// ("7035xyz", "2x", "-1", "abc") is refused with a message naming the text, answers 0
// and leaves the value as it was.
std::uint32_t Entry_dec32_whole(HWND hOwner, const char *szCaption, std::uint32_t *pdValue);
std::uint32_t Entry_hex32(HWND hOwner, const char *szCaption, std::uint32_t *pdValue);
std::uint32_t Entry_dec16(HWND hOwner, const char *szCaption, std::uint16_t *pwValue);
std::uint32_t Entry_hex16(HWND hOwner, const char *szCaption, std::uint16_t *pwValue);
std::uint32_t Entry_dec6(HWND hOwner, const char *szCaption, std::uint32_t *pdValue);
std::uint32_t Entry_dec8(HWND hOwner, const char *szCaption, std::uint8_t *pbyValue);
// Shows a list of choices (flags BOX_LIST); answers the chosen value or 0. The
// values are 0, 1, 2, ... unless qwValues (dCount entries) gives them; a caller
// that must tell Cancel from the first choice gives non-zero values.
std::uint32_t Choice_box(std::uint32_t dCount, std::uint32_t tFlags, const char *szCaption, const char *szMessage,
                         const char *szLabels, const std::uint16_t *qwValues = nullptr);

// State 0: hidden and disabled; 1: shown and enabled; other: shown and disabled.
void Ctl_show(HWND hDlg, int dId, std::uint32_t dState);
// The row a list-view activation names (or the row nearest above the click).
std::uint32_t List_row_at(HWND hList, int *piRow, const NMITEMACTIVATE *lpNotify);
// Text log views: 1 clear, 2 append, 3 replace.
inline constexpr std::uint32_t LOG_CLEAR = 1, LOG_APPEND = 2, LOG_REPLACE = 3;
void Text_log_put(std::uint32_t dView, const char *szText, std::uint32_t dOperation);

// Dialog procedures, registered as dialogs 1, 2, 3, 4 and 7.
INT_PTR CALLBACK Button_box_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Utility_status_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Pause_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK Roman_date_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK About_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);
