// Instrument command set: the command block exchange, the purpose-level commands,
// the status poll, the results acknowledgement and the repeated-failure guard.
//
// This is the window-free core. It works on the command block as sixteen 32-bit
// words in the PC layout (the same bytes as COMM_USB_host) and reaches the handpiece,
// the clock and the user only through the process-wide HOST_io record, which the
// Windows side (link/host.cpp) fills with the real transport, conversions and message
// boxes, and which the tests fill with fakes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/link_session.h"

// Word positions in the command block.
inline constexpr std::size_t HOST_W_CONTROL = 0;       // tControl
inline constexpr std::size_t HOST_W_STATE = 1;         // iState
inline constexpr std::size_t HOST_W_LAMP = 2;          // tLamp
inline constexpr std::size_t HOST_W_SWITCH = 3;        // iSwitch
inline constexpr std::size_t HOST_W_BUTTON = 4;        // iButton
inline constexpr std::size_t HOST_W_RESULTS = 5;       // iResults
inline constexpr std::size_t HOST_W_BIAS = 6;          // dBias
inline constexpr std::size_t HOST_W_DATA_SAMPLES = 7;  // dData_samples
inline constexpr std::size_t HOST_W_COMM_STATE = 8;    // iCOMM_state
inline constexpr std::size_t HOST_W_COMM_ILLUM = 9;    // tCOMM_illum
inline constexpr std::size_t HOST_W_COMM_SWITCH = 10;  // tCOMM_switch
inline constexpr std::size_t HOST_W_COMM_BUTTON = 11;  // iCOMM_button
inline constexpr std::size_t HOST_W_COMM_RESULTS = 12; // iCOMM_results
inline constexpr std::size_t HOST_W_COMM_BIAS = 13;    // dCOMM_bias
inline constexpr std::size_t HOST_W_COMM_SAMPLES = 14; // dCOMM_samples
inline constexpr std::size_t HOST_W_COMM_MODE = 15;    // tCOMM_mode

// Command bits of tControl.
inline constexpr std::uint32_t tHOST_LAMP = 0x00000001;
inline constexpr std::uint32_t tHOST_STATE = 0x00000002;
inline constexpr std::uint32_t tHOST_SWITCH = 0x00000004;
inline constexpr std::uint32_t tHOST_RESULTS = 0x00000008;
inline constexpr std::uint32_t tHOST_PS_APPLY = 0x00000010;
inline constexpr std::uint32_t tHOST_BIAS = 0x00000020;
inline constexpr std::uint32_t tHOST_WRITE_TEXT = 0x00000100;
inline constexpr std::uint32_t tHOST_CLEAR_DISPLAY = 0x00000200;
inline constexpr std::uint32_t tHOST_BUTTON = 0x00010000;
inline constexpr std::uint32_t tHOST_SAMPLES = 0x00040000;
inline constexpr std::uint32_t tHOST_MEASURE = 0x00800000;
inline constexpr std::uint32_t tHOST_CALIBRATE = 0x01000000;
inline constexpr std::uint32_t tHOST_VERIFY_SHADE = 0x20000000;
inline constexpr std::uint32_t tHOST_EXTENDED = 0x80000000;

// Sub-commands of the extended command (in iState).
inline constexpr std::uint32_t iHOST_SHADE_MATCH_ON = 1;
inline constexpr std::uint32_t iHOST_SHADE_MATCH_OFF = 2;
inline constexpr std::uint32_t iHOST_ERRORS_ON = 3;
inline constexpr std::uint32_t iHOST_ERRORS_OFF = 4;
inline constexpr std::uint32_t iHOST_PRESET_MODES = 16;
inline constexpr std::uint32_t iHOST_CLEAR_QUEUE = 17;
inline constexpr std::uint32_t iHOST_DEVICE_TYPE = 21;

// Bits of tCOMM_mode.
inline constexpr std::uint32_t tHOST_MODE_NEW_RESULTS = 0x2 | 0x4;
inline constexpr std::uint32_t tHOST_MODE_SLOW_POLL = 0x8;

// Event bits of the status poll.
inline constexpr std::uint32_t tPOLL_LIVE_DATA = 0x2;
inline constexpr std::uint32_t tPOLL_MEASUREMENT = 0x4;
inline constexpr std::uint32_t tPOLL_RESULTS = 0x8;
inline constexpr std::uint32_t tPOLL_CHANGES = 0x10;

// Target kinds, as the link record numbers them.
inline constexpr std::uint32_t HOST_TW_USB = 1;
inline constexpr std::uint32_t HOST_TW_RS232 = 2;
inline constexpr std::uint32_t HOST_RENESAS_BOOT = 3;
inline constexpr std::uint32_t HOST_TWII_USB = 4;

// The longest read-back delay of one exchange, ms.
inline constexpr std::uint32_t dHOST_MAX_DELAY = 2000;
// Failures in a row after which the guard asks to close the link.
inline constexpr std::uint32_t dHOST_GUARD_REPEATS = 20;

// Answers of a Yes/No/Cancel question.
inline constexpr int iHOST_YES = 6;
inline constexpr int iHOST_NO = 7;
inline constexpr int iHOST_CANCEL = 2;

// Results of HOST_io::iBlock_read.
inline constexpr int iHOST_READ_FAILED = 0;      // nothing read; the words are untouched
inline constexpr int iHOST_READ_OK = 1;          // read and converted
inline constexpr int iHOST_READ_UNCONVERTED = 2; // read, but the conversion failed (words cleared)

// Sampling levels of the first-generation handpiece: PS.wPre_count, PS.wSample_time.
struct HOST_sampling_level {
    std::uint16_t wPre_count;
    std::uint16_t wSample_time;
};
inline constexpr std::size_t HOST_SAMPLING_LEVELS = 13;
inline constexpr std::array<HOST_sampling_level, HOST_SAMPLING_LEVELS> qHOST_SAMPLING = {{
    {6, 0xFFFE},
    {5, 0xFFFE},
    {4, 0xFFFE},
    {3, 0xFFFE},
    {2, 0xFFFE},
    {1, 0xFFFE},
    {0, 0xFFFE},
    {0, 0x8000},
    {0, 0x4000},
    {0, 0x2000},
    {0, 0x1000},
    {0, 0x0800},
    {0, 0x0400},
}};

// The PS parameter block as five 16-bit fields in the PC layout.
inline constexpr std::size_t HOST_PS_BLACK_LEVEL = 0;
inline constexpr std::size_t HOST_PS_CONTROL = 1;
inline constexpr std::size_t HOST_PS_PRE_COUNT = 2;
inline constexpr std::size_t HOST_PS_SAMPLE_TIME = 3;
inline constexpr std::size_t HOST_PS_MAX_RETRIES = 4;

// Packet command codes of the serial link used by the command set.
inline constexpr std::uint32_t HOST_PKT_SLAVE = 3;
inline constexpr std::uint32_t HOST_PKT_RESET = 2;
inline constexpr std::uint32_t HOST_PKT_PS_GET = 32;
inline constexpr std::uint32_t HOST_PKT_PS_SEND = 142;

// What the command set needs from the rest of the program. Every member must be set
// (the tests set the ones a case uses and leave harmless defaults for the rest).
struct HOST_io {
    void *pCtx;
    // The current link: kind (0 when there is no valid link), open handles, link up.
    std::uint32_t (*iDevice)(LINK_session &S, void *ctx);
    bool (*bUSB_open)(LINK_session &S, void *ctx);
    bool (*bRS232_open)(LINK_session &S, void *ctx);
    bool (*bLink_up)(LINK_session &S, void *ctx);
    // Target address of the command block (catalogue slot 7).
    std::uint32_t (*dBlock_address)(LINK_session &S, void *ctx);
    // Converts the words into the handpiece layout and writes them to the block.
    bool (*bBlock_write)(LINK_session &S, void *ctx, const Host_words &words);
    // Reads the block and converts it into `words` (iHOST_READ_*).
    int (*iBlock_read)(LINK_session &S, void *ctx, Host_words &words);
    void (*vWait)(LINK_session &S, void *ctx, std::uint32_t ms);
    std::uint32_t (*dTicks)(LINK_session &S, void *ctx);
    // dSamples of the settings record's host copy.
    std::uint32_t (*dSettings_samples)(LINK_session &S, void *ctx);
    // Uploads the live data record of the link's generation; its dTime.
    bool (*bLive_time)(LINK_session &S, void *ctx, std::uint32_t *time);
    // Uploads the results (queue or record) and the shade match details.
    bool (*bResults_fetch)(LINK_session &S, void *ctx, std::uint32_t device);
    // PS block of the first-generation setup host copy (five words), and its transfers.
    std::uint16_t *(*qwPS)(LINK_session &S, void *ctx);
    bool (*bPS_write)(LINK_session &S, void *ctx);
    bool (*bPS_read)(LINK_session &S, void *ctx);
    // Fills the display text record and writes it to the handpiece.
    bool (*bText_write)(LINK_session &S, void *ctx, std::uint32_t x, std::uint32_t y, std::uint32_t font,
                        const char *text);
    // Fills the verify-shade record and writes it.
    bool (*bVerify_write)(LINK_session &S, void *ctx, std::uint32_t guide, const char *name);
    // Shade guide of a shade name: 0 Heritage, 1 Triad, -1 neither.
    int (*iShade_guide)(LINK_session &S, void *ctx, const char *name);
    // The reset of the link's kind (loader reset, packet 2, Renesas control 10).
    bool (*bReset)(LINK_session &S, void *ctx, std::uint32_t device);
    // Serial link: one packet command with optional data, one received packet.
    bool (*bPacket)(LINK_session &S, void *ctx, std::uint32_t code, const std::uint8_t *data, std::size_t size);
    // Display command with four words, a text and a font.
    bool (*bPacket_display)(LINK_session &S, void *ctx, std::uint32_t code, const std::uint32_t *words4,
                            const char *text, std::uint32_t font);
    // Receives one packet: its reply code (-1 none) and up to 10 data bytes.
    int (*iPacket_receive)(LINK_session &S, void *ctx, std::uint8_t *data10);
    // The transport's pacing delay follows the poll's.
    void (*vUSB_delay)(LINK_session &S, void *ctx, std::uint32_t ms);
    // Yes/No/Cancel question (topmost, question icon); iHOST_YES/NO/CANCEL.
    int (*iAsk)(LINK_session &S, void *ctx, const char *text, const char *caption);
    void (*vLink_close)(LINK_session &S, void *ctx);
};

// Makes io the record the command set works with and answers the one it replaces;
// link/host.cpp binds the program's at start, tests their fakes. Null: every command
// fails. The command set's memory (HOST_state) is the link session's
// (link/link_session.h).
const HOST_io *pHost_io_replace(const HOST_io *io);

// A zeroed block with the given words.
Host_words qHost_block(std::uint32_t control, std::uint32_t state = 0);

// dUSB_delay from the handpiece's samples and mode and the settings' dSamples.
std::uint32_t dHost_usb_delay(std::uint32_t comm_samples, std::uint32_t comm_mode, std::uint32_t settings_samples);

// Whether `state` is a finished-measurement state of the link kind's generation.
bool bHost_finished_state(std::uint32_t device, std::uint32_t state);

// Echo-stream packet codes for a change of the wanted bits on the serial link, in
// sending order; returns their number (at most 8).
std::size_t dHost_echo_codes(std::uint32_t want, std::uint32_t prev, std::uint32_t *codes8);

// Event bits of a received serial packet; stores switch and lamp bytes in `host`.
std::uint32_t tHost_packet_events(int code, const std::uint8_t *data, Host_words &host);

// The command set on word blocks (the Windows side wraps them for COMM_USB_host).
bool bHost_exchange_words(LINK_session &S, Host_words *block, std::uint32_t delay);
bool bHost_command_words(LINK_session &S, Host_words &block);
// The updater's form: sixteen words in the PC layout, read-back copied into them.
bool bHost_command(LINK_session &S, std::uint32_t *qdBlock);
bool bHost_store(LINK_session &S);
// The status poll (iHost_poll answers with it).
std::uint32_t iHost_poll_events(LINK_session &S, std::uint32_t want);
bool bHost_results(LINK_session &S, bool check, bool read_first);
bool bHost_reset(LINK_session &S);
bool bHost_set_state(LINK_session &S, std::uint32_t state);
bool bHost_get_parms(LINK_session &S, std::uint16_t *bias, std::uint32_t *value, std::uint32_t *lamp);
bool bHost_set_bias(LINK_session &S, std::uint16_t bias);
bool bHost_set_sampling(LINK_session &S, std::uint32_t index);
bool bHost_set_lamp(LINK_session &S, std::uint32_t lamp);
bool bHost_measure(LINK_session &S);
bool bHost_calibrate(LINK_session &S);
bool bHost_load_defaults(LINK_session &S);
bool bHost_slave_mode(LINK_session &S);
bool bHost_display_text(LINK_session &S, std::uint32_t x, std::uint32_t y, std::uint32_t font, const char *text,
                        bool clear);
bool bHost_verify_shade(LINK_session &S, const char *name);
void vHost_failure_guard(LINK_session &S, const char *text, const char *caption);

// The value bHost_get_parms gives as its second output is the seat's dParms_value
// (the live data view sets it).
