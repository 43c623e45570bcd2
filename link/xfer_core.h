// Structure transfer engine: moves one handpiece record between its host copy and
// the handpiece, in the layout of the connected release.
//
// Window-free core. Callers name the record (XFER_...). The handpiece, the
// conversions and the host copies are reached through the process-wide XFER_io
// record (link/host.cpp binds the program's, tests bind fakes). The transfer buffer
// of the link session (link/link_session.h) holds the handpiece bytes of the record
// on the move; before every download conversion the part of it that will be sent is
// cleared, so no byte of an earlier transfer reaches the handpiece.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/link_session.h"

// The records the engine knows.
enum XFER_record : std::uint32_t {
    XFER_CATALOGUE = 0,
    XFER_VERSION,
    XFER_TW_SETUP,
    XFER_TWII_SETUP,
    XFER_SETTINGS,
    XFER_MODE,
    XFER_TW_NORM,
    XFER_TWII_NORM,
    XFER_DETAILS,
    XFER_TW_RESULTS,
    XFER_TWII_RESULTS,
    XFER_TW_DATA,
    XFER_TWII_DATA,
    XFER_SHADES,
    XFER_DISPLAY_TEXT,
    XFER_TOUCH,
    XFER_MEAS,
    XFER_USB_HOST,
    XFER_PS_PARM,
    XFER_VERIFY,
    XFER_RECORDS,
    XFER_NONE = 0xFFFFFFFF,
};

// Directions.
inline constexpr std::uint32_t XFER_DOWNLOAD = 1; // PC to handpiece
inline constexpr std::uint32_t XFER_UPLOAD = 2;   // handpiece to PC
inline constexpr std::uint32_t XFER_HALT = 3;

// How a record goes up and down.
enum : std::uint8_t {
    XFER_UP_CONVERT = 0, // read, convert
    XFER_UP_COPY,        // read, copy unchanged (COMM_version)
    XFER_UP_TABLE,       // the catalogue: reload and re-identify
};
enum : std::uint8_t {
    XFER_DOWN_WRITE = 0, // convert, write
    XFER_DOWN_PERSIST,   // convert, write so that it persists (commit flag)
    XFER_DOWN_UPLOAD,    // not writable: a download request reads it
    XFER_DOWN_VERSION,   // copied unchanged; persisted on the first generation
};

// When the host copy is zero-filled.
inline constexpr std::uint8_t tXFER_ZERO_READ = 0x1;    // a failed read
inline constexpr std::uint8_t tXFER_ZERO_WRITE = 0x2;   // a failed write
inline constexpr std::uint8_t tXFER_ZERO_CONVERT = 0x4; // a failed upload conversion
inline constexpr std::uint8_t tXFER_ZERO_HALT = 0x8;    // a halt request

struct XFER_rule {
    const char *szName;
    std::uint32_t dSlot;
    std::uint32_t dCount; // records of Windows size back to back (queue, tables)
    std::uint8_t byUp;
    std::uint8_t byDown;
    bool bMust_convert; // an upload succeeds only when the conversion does
    bool bCommit;       // commit flag the engine persists it with
    std::uint8_t tZero;
    bool bOffered;         // the engine moves it for the dialogs
    std::uint32_t dPacket; // serial link upload command, 0 none
};

// The table of records, indexed by XFER_record.
extern const XFER_rule qXFER_RULES[XFER_RECORDS];

// What the engine needs from the rest of the program.
struct XFER_io {
    void *pCtx;
    // The current link exists and its dSize is right.
    bool (*bLink_ok)(LINK_session &S, void *ctx);
    // The link record handed to the engine is a valid one.
    bool (*bLink_record_ok)(LINK_session &S, void *ctx, const void *link);
    bool (*bUSB_open)(LINK_session &S, void *ctx);
    bool (*bRS232_open)(LINK_session &S, void *ctx);
    std::uint32_t (*iDevice)(LINK_session &S, void *ctx);
    std::uint32_t (*dAddress)(LINK_session &S, void *ctx, std::uint32_t slot);
    std::uint32_t (*dWin_size)(LINK_session &S, void *ctx, std::uint32_t slot);
    bool (*bRead)(LINK_session &S, void *ctx, std::uint8_t *buf, std::uint32_t address, std::uint32_t length);
    bool (*bWrite)(LINK_session &S, void *ctx, const std::uint8_t *buf, std::uint32_t address, std::uint32_t length);
    bool (*bPersist)(LINK_session &S, void *ctx, bool commit, const std::uint8_t *buf, std::uint32_t address,
                     std::uint32_t length);
    // The record's conversion (one record of a queue or one table).
    bool (*bConvert)(LINK_session &S, void *ctx, XFER_record record, void *dst, const void *src,
                     std::uint32_t direction);
    // The record's host copy: its address, the size of one record in it (PC image).
    void *(*pHost)(LINK_session &S, void *ctx, XFER_record record, std::size_t *element_size);
    bool (*bLoad_table)(LINK_session &S, void *ctx);
    void (*vSetup_loaded)(LINK_session &S, void *ctx, bool loaded);
    void (*vAbort)(LINK_session &S, void *ctx, std::uint32_t state);
    bool (*bPacket)(LINK_session &S, void *ctx, std::uint32_t code);
};

extern const XFER_io *gpXfer_io;

// One record in one direction; `commit` matters only to the records that persist.
bool bXfer_record(LINK_session &S, XFER_record record, std::uint32_t direction, bool commit = true);

// The engine: the record by its name (for the shade tables `table`, 0 to 3, says
// which of the four a serial upload asks for; a USB transfer moves all four), a
// direction, and an optional text of at least `text_cap` bytes for the reason of a
// failure. A name the engine does not know (XFER_NONE) is not available.
bool bStruct_transfer_core(LINK_session &S, const void *link, XFER_record record, std::uint32_t table,
                           std::uint32_t direction, char *text, std::size_t text_cap);

// The per-record operations.
bool bXfer_version(LINK_session &S, std::uint32_t direction, std::uint32_t device);
bool bXfer_setup(LINK_session &S, std::uint32_t direction, bool commit);
bool bXfer_setup_twii(LINK_session &S, std::uint32_t direction);
bool bXfer_settings(LINK_session &S, std::uint32_t direction, bool commit);
bool bXfer_mode(LINK_session &S, std::uint32_t direction, bool commit);
bool bXfer_norm(LINK_session &S, std::uint32_t direction);
bool bXfer_norm_twii(LINK_session &S, std::uint32_t direction);
bool bXfer_details(LINK_session &S, std::uint32_t direction);
bool bXfer_results(LINK_session &S, std::uint32_t direction);
bool bXfer_results_twii(LINK_session &S, std::uint32_t direction);
bool bXfer_data(LINK_session &S, std::uint32_t direction);
bool bXfer_data_twii(LINK_session &S, std::uint32_t direction);
bool bXfer_shade_tables(LINK_session &S, std::uint32_t direction, bool commit);
bool bXfer_display_text(LINK_session &S, std::uint32_t direction);
bool bXfer_touchscreen(LINK_session &S, std::uint32_t direction);
bool bXfer_meas(LINK_session &S, std::uint32_t direction);
bool bXfer_ps_parm(LINK_session &S, std::uint32_t direction);
bool bXfer_verify(LINK_session &S, std::uint32_t direction);
