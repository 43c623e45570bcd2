#pragma once
// Dialog 22, the Renesas tester for an H8SX/1653 running its application in user
// mode 7 (template KRV_COMM_RENESAS_TESTER_DLG, menu KRV_COMM_RENESAS_TESTER).
#include <windows.h>

#include <cstdint>

INT_PTR CALLBACK Renesas_tester_dlg_proc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam);

// Transfer states of the tester.
enum : std::uint32_t {
    RT_IDLE = 0,
    RT_DOWN_START = 1,
    RT_DOWN = 2,
    RT_DOWN_END = 3,
    RT_UP_START = 4,
    RT_UP = 5,
    RT_UP_END = 6,
    RT_REPEAT = 7,
    RT_ERASE_START = 8,
    RT_ERASE = 9
};
inline constexpr std::uint32_t dRT_DATA_MAX = 65535;

// The tester's state (one instance for the program run; the buffers keep their
// contents from one opening to the next).
struct REN_tester {
    bool bHex;   // hexadecimal (else ASCII: decimal numbers, character data)
    bool bMatch; // ASCII: the download length follows the text
    std::uint32_t dDown_address;
    std::uint16_t wDown_length;
    std::uint8_t qbyDown[dRT_DATA_MAX];
    std::uint32_t dDown_data; // bytes of download data
    std::uint32_t dUp_address;
    std::uint16_t wUp_length;
    std::uint8_t qbyUp[dRT_DATA_MAX];
    std::uint32_t dState;     // RT_*
    std::uint32_t dCount;     // bytes done
    std::uint32_t dRepeat_ms; // delay between repeated reads, 0 off
    std::uint8_t qbyReference[dRT_DATA_MAX];
    std::uint32_t dReference;
    std::uint32_t dRepeat_start; // tick of the start
    std::uint32_t dGood_reads;
    std::uint32_t dShown_down, dShown_up; // addresses last described
    std::uint32_t dLast_check;            // tick of the last address check
};
// The tester's record, for tests (they set its modes up and read the transfers).
REN_tester &Ren_tester_state();
