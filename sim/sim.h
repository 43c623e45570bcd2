// The simulated handpiece: one handpiece's persistent state (kept in a handpiece file)
// and its running state, answering the driver requests a real handpiece answers.
// Window-free: time comes in as a millisecond tick from the caller.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Kinds of simulated handpiece.
inline constexpr std::uint32_t SIM_KIND_POCKET = 1; // TWII Pocket, Renesas driver, product 0x5062
inline constexpr std::uint32_t SIM_KIND_SUMMIT = 2; // TWII Summit, same driver and product
inline constexpr std::uint32_t SIM_KIND_BOOT = 3;   // bare H8SX/1653 in boot mode, 0x045B/0x0025
inline constexpr std::uint32_t SIM_KIND_TW_USB = 4; // first generation, EZ-USB driver, product 0x5061

// USB identities.
inline constexpr std::uint16_t wSIM_INSTRUMENT_VENDOR = WT_INSTRUMENT_VENDOR; // the build's vendor id
inline constexpr std::uint16_t wSIM_PRODUCT_TW_USB = 0x5061;
inline constexpr std::uint16_t wSIM_PRODUCT_TWII = 0x5062;
inline constexpr std::uint16_t wSIM_RENESAS_VENDOR = 0x045B;
inline constexpr std::uint16_t wSIM_RENESAS_BOOT_PRODUCT = 0x0025;

// Driver request codes the handpiece answers.
inline constexpr std::uint32_t dSIM_REN_BULK_OUT = 0x00222405;
inline constexpr std::uint32_t dSIM_REN_BULK_IN = 0x00222402;
inline constexpr std::uint32_t dSIM_REN_DESCRIPTOR = 0x0022240C;
inline constexpr std::uint32_t dSIM_EZ_DESCRIPTOR = 0x00222004;
inline constexpr std::uint32_t dSIM_EZ_BULK_WRITE = 0x00222051;
inline constexpr std::uint32_t dSIM_EZ_BULK_READ = 0x0022204E;

// H8SX/1653 flash.
inline constexpr std::uint32_t dSIM_FLASH_SIZE = 0x60000;
inline constexpr std::uint32_t dSIM_FLASH_BLOCKS = 14;
inline constexpr std::uint32_t dSIM_APP_BLOCK = 3;          // first application block
inline constexpr std::uint32_t dSIM_SETUP_ADDRESS = 0x2000; // setup record, in the boot blocks
// Where a first-generation handpiece keeps its identity: external flash 0x80012000, at
// this offset of the file's flash (internal flash 0x20000 bytes, then external flash).
// Whoever changes a first-generation identity in a state changes it there.
inline constexpr std::uint32_t dSIM_TW_IDENTITY_FLASH = 0x20000 + 0x12000;
inline constexpr std::uint32_t dSIM_FLASH_UNIT = 128;
std::uint32_t dSim_block_start(std::uint32_t block);
std::uint32_t dSim_block_size(std::uint32_t block);

// TWII firmware releases the simulated application knows, newest first (row = index).
inline constexpr int iSIM_TWII_RELEASES = 5;
extern const char *const qszSim_twii_versions[iSIM_TWII_RELEASES];
// First-generation releases of the tw-usb kind (rows 5 to 12 of the release table).
inline constexpr int iSIM_TW_RELEASES = 8;
extern const char *const qszSim_tw_versions[iSIM_TW_RELEASES];
// Row of a TWII version text (0 = TW0A.00.26.00 .. 4 = TW0A.00.22.00), -1 when unknown.
int iSim_twii_row(const char *version);
int iSim_tw_row(const char *version); // 0 = TW0A.00.20.00 .. 7 = TW0A.00.11.00
// The firmware's own size of each of the 17 catalogue slots.
const std::uint32_t *qdSim_twii_sizes(int row);
const std::uint32_t *qdSim_tw_sizes(int row);

// Fault rules of the fault plan.
inline constexpr std::uint32_t SIM_FAULT_UNPLUG = 1;     // after N requests of a kind
inline constexpr std::uint32_t SIM_FAULT_ERASE = 2;      // the erase of block B fails
inline constexpr std::uint32_t SIM_FAULT_WRITE = 3;      // the next K writes at an address fail
inline constexpr std::uint32_t SIM_FAULT_FLIP = 4;       // a read-back byte at an address is flipped
inline constexpr std::uint32_t SIM_FAULT_INQUIRY = 5;    // the boot-mode inquiry fails
inline constexpr std::uint32_t SIM_FAULT_BOOT_NOCAT = 6; // boot code without a catalogue
// Serial rules (the first generation's RS232 port, handsim serve). Packet rules act on
// packet P (dAddress, default 1) of the records sent, dN times (default 1, 0 always).
inline constexpr std::uint32_t SIM_FAULT_SER_DROP = 7;     // one data byte of the packet is lost
inline constexpr std::uint32_t SIM_FAULT_SER_SUM = 8;      // the header's 16-bit sum is wrong
inline constexpr std::uint32_t SIM_FAULT_SER_XOR = 9;      // the header's XOR is wrong
inline constexpr std::uint32_t SIM_FAULT_SER_NUMBER = 10;  // the header's packet number is wrong
inline constexpr std::uint32_t SIM_FAULT_SER_NACK = 11;    // a command (byXor, 0 any) is answered with NACK dAddress
inline constexpr std::uint32_t SIM_FAULT_SER_SILENT = 12;  // silent after dAddress bytes sent (cable pulled)
inline constexpr std::uint32_t SIM_FAULT_SER_GARBAGE = 13; // only garbage, every dAddress ms (default 100)
inline constexpr std::uint32_t SIM_FAULT_JUMP = 14;        // tw-usb: the jump to the loader is not answered

// Request kinds counted by the unplug rule.
inline constexpr std::uint32_t SIM_REQ_ANY = 0;
inline constexpr std::uint32_t SIM_REQ_READ = 1;    // memory reads
inline constexpr std::uint32_t SIM_REQ_WRITE = 2;   // memory writes
inline constexpr std::uint32_t SIM_REQ_CONTROL = 3; // erase, reset, lock, loader commands
inline constexpr std::uint32_t SIM_REQ_BOOT = 4;    // boot-mode command frames
inline constexpr std::uint32_t SIM_REQ_ERASE = 5;   // tw-usb: after N erase commands, the next command

struct Sim_fault {
    std::uint32_t iType = 0;
    std::uint32_t iRequest = SIM_REQ_ANY; // unplug: the kind counted; erase: 0 TWII block, 1 tw-usb sector
    std::uint32_t dN = 0;                 // unplug: after N requests; write/flip: how many times (0 = always)
    std::uint32_t dAddress = 0;           // write/flip: address; erase: block
    std::uint32_t dBack_ms = 0;           // unplug: back after this many ms (0 = not by time)
    std::uint32_t dBack_opens = 0;        // unplug: back after this many open attempts (0 = not by opens)
    std::uint32_t byXor = 0xFF;           // flip: the bits flipped; erase: the result code (tw-usb)
    std::uint32_t dCount = 0;             // requests counted / times applied so far
    std::uint32_t bDone = 0;              // unplug: has fired (and come back)
};

// Persistent state: what the handpiece file holds.
struct Sim_state {
    std::uint32_t iKind = SIM_KIND_POCKET;
    std::uint32_t dDevice_type = 2324;
    std::vector<std::uint8_t> qbyFlash;    // TWII/boot: 0x60000; tw-usb: internal 0x20000 then external 0x40000
    std::vector<std::uint8_t> qbyIdentity; // EEPROM: COMM_version, 260 bytes
    std::vector<std::uint8_t> qbySettings; // EEPROM: settings record in the layout of the identity's version
    std::vector<std::uint8_t> qbyMode;     // EEPROM: mode record (68 bytes)
    std::vector<std::uint8_t> qbyShade;    // EEPROM: the four shade tables
    std::uint32_t bApp_programmed = 0;     // application blocks erased or programmed since the last start
    std::uint32_t bInquiry_ok = 1;         // boot kind: the chip is initialised
    std::uint32_t dReset_ms = 1500;        // how long a reset keeps the device away
    std::vector<Sim_fault> qFaults;
};

// Running modes.
inline constexpr std::uint32_t SIM_RUN_APP = 1;      // application firmware
inline constexpr std::uint32_t SIM_RUN_BOOTCODE = 2; // TWII boot code in blocks 0..2
inline constexpr std::uint32_t SIM_RUN_DEAD = 3;     // neither: the device does not enumerate
inline constexpr std::uint32_t SIM_RUN_CHIPBOOT = 4; // kind boot: the chip's boot program
inline constexpr std::uint32_t SIM_RUN_TW = 5;       // first generation

struct Sim_device; // running device, see sim_device_internal.h

// Most fault rules a fault plan holds (the loader refuses a file with more, and save
// refuses to write one).
inline constexpr std::size_t dSIM_MAX_FAULTS = 1000;

// Files. Load answers false with a reason; save writes a temporary file and renames it.
// Paths are UTF-8 (on Windows they reach the file system through its wide-character
// calls, so any file name works).
bool bSim_load(const std::string &path, Sim_state *out, std::string *why);
bool bSim_save(const std::string &path, const Sim_state &st, std::string *why);
std::vector<std::uint8_t> qbySim_serialize(const Sim_state &st);
// Where the flash bytes start in the file qbySim_serialize makes of st (the FLSH
// section is the last one).
std::size_t dSim_flash_offset(const Sim_state &st);
// Writes the flash bytes of the ranges (address, length) of st, in this order, in place
// into the file at path whose flash bytes start at dFlash_offset. The file must hold a
// FLSH section of the right size there (checked first); false, with nothing written,
// when it does not or the file cannot be opened. Each range is one write, so a program
// killed meanwhile leaves a leading part of the ranges written and the rest as it was.
bool bSim_write_flash(const std::string &path, const Sim_state &st, std::size_t dFlash_offset,
                      std::span<const std::pair<std::uint32_t, std::uint32_t>> qRanges, std::string *why);
bool bSim_parse(std::span<const std::uint8_t> bytes, Sim_state *out, std::string *why);

// The battery pulled and put back while a program runs the handpiece (`handsim power`):
// a marker file beside the handpiece file (its name with ".power" behind). The running
// device takes the marker at its next open, or within 100 ms while requests go on, and
// powers up afresh: the connection it had is gone, the chip's boot program starts
// from its beginning, the TWII firmware restarts. A device created with the file
// takes a marker left from before, since it powers up anyway.
std::string szSim_power_marker(const std::string &path);
bool bSim_ask_power_cycle(const std::string &path, std::string *why);
// True when a power cycle was asked for (the marker is removed).
bool bSim_take_power_cycle(const std::string &path);

// A new handpiece of a kind with plausible calibration (serial seeds the calibration).
struct Sim_new_options {
    std::uint32_t iKind = SIM_KIND_POCKET;
    std::string szVersion; // empty: newest release of the kind
    std::string szRelease; // empty: the release name that goes with the version
    std::string szSerial = "H20";
    std::string szName;             // empty: the kind's name
    std::int64_t dDevice_type = -1; // -1: 2324 for a Pocket, 2319 for a Summit
};
bool bSim_new(const Sim_new_options &opt, Sim_state *out, std::string *why);
// The stand-in application image: application blocks filled and a descriptor for the version.
void vSim_put_application(std::vector<std::uint8_t> &flash, const char *version, const char *release);

// Fault rules as text ("unplug:after=5,kind=write,back-ms=2000", ...).
bool bSim_fault_parse(const std::string &text, Sim_fault *out, std::string *why);
std::string szSim_fault_text(const Sim_fault &f);

// Running device. The device keeps the persistent state and writes its file (when a
// path is given) whenever it changes; during bursts of flash programming at most every
// 250 ms, and at once at every reset, store, fault and flush. Changes of flash alone
// are written in place (only the erased blocks and programmed units); any other change
// rewrites the whole file through a temporary file and a rename.
Sim_device *pSim_create(const Sim_state &st, std::string path);
void vSim_destroy(Sim_device *dev);
const Sim_state &Sim_state_of(const Sim_device *dev);
std::uint32_t iSim_run_mode(const Sim_device *dev);
// Power up again from the persistent state (runtime state lost).
void vSim_power_cycle(Sim_device *dev, std::uint64_t now_ms);
// Whether the device is present now (not away after a reset, not unplugged, not dead).
bool bSim_present(Sim_device *dev, std::uint64_t now_ms);
// An open attempt: counts toward the unplug rule's comeback; true when present. The
// generation number identifies the connection; requests on an older one fail.
bool bSim_open(Sim_device *dev, std::uint64_t now_ms, std::uint32_t *generation);
// A request that comes another way than the driver (a serial firmware's command):
// counts toward the unplug rules as a driver request of the kind does. True when the
// device is away (unplugged now or before, or not present): the request goes unanswered.
bool bSim_count_request(Sim_device *dev, std::uint32_t kind, std::uint64_t now_ms);
// Which driver answers: 1 the Renesas interface class, 2 the EZ-USB device names.
std::uint32_t iSim_driver(const Sim_device *dev);
// One driver request. `in`/`out` as DeviceIoControl gets them; answers the request's
// result and the count of bytes delivered in *returned.
bool bSim_request(Sim_device *dev, std::uint32_t generation, std::uint32_t code, std::span<const std::uint8_t> in,
                  std::span<std::uint8_t> out, std::uint32_t *returned, std::uint64_t now_ms);
// Memory as the running firmware presents it (for tests and the tool): false when the
// address range is not mapped.
bool bSim_peek(Sim_device *dev, std::uint32_t address, std::span<std::uint8_t> out);
// The first generation's live data record as the sensors see it now, in place in
// `out` (the record's bytes): what a USB read of it hands out, with the lamp bits
// (0x1 lamp on, 0x2 shutter open) and the state the serial firmware keeps. False
// when the running firmware is not a first-generation one or the record is short.
bool bSim_tw_live(Sim_device *dev, std::uint64_t now_ms, std::uint32_t illum, std::uint32_t state,
                  std::span<std::uint8_t> out);
// Writes bytes into RAM the running firmware keeps (not flash): false when unmapped.
bool bSim_poke(Sim_device *dev, std::uint32_t address, std::span<const std::uint8_t> in);
// The last display text written with "Write Text" (tests).
std::string szSim_display(const Sim_device *dev);
// Writes pending persistent changes to the handpiece file now (also done by destroy).
void vSim_flush(Sim_device *dev);
// Between requests: writes the changes that have waited since the last write for the
// save gap (250 ms). The device layer calls it from a timer of its own, so that a
// program that is killed while it sits idle leaves the file as current as the gap
// promises. Every call into a device is serialized (a lock of the device's own).
void vSim_idle(Sim_device *dev, std::uint64_t now_ms);
// Whether the last persistent change could not be saved. While it cannot, the
// handpiece is away (requests and opening fail) and every request tries the save
// again: the program never goes on as if its changes were kept.
bool bSim_save_failed(const Sim_device *dev);
