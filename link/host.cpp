// The command set and the transfer engine bound to the program: the current link,
// the USB transport, the model's conversions and host copies, the link's clock and
// waits, and the shell's message boxes.
#include <windows.h>

#include <cstring>

#include "link/host.h"
#include "link/host_core.h"
#include "link/link.h"
#include "link/link_env.h"
#include "link/ren_usb.h"
#include "link/usb.h"
#include "link/xfer.h"
#include "link/xfer_core.h"
#include "model/byte_order.h"
#include "model/catalogue.h"
#include "model/host_copies.h"
#include "model/tw_setup.h"
#include "model/twii_settings.h"
#include "model/twii_setup.h"
#include "model/version_table.h"
#include "shell/message_box.h"
#include "shell/progress.h"

namespace {

bool bUSB_handle() { return bLink_valid() && bLink_handle_open(lpComm->hUSB); }
bool bRS232_handle() { return bLink_valid() && bLink_handle_open(lpComm->hRS232); }
std::uint32_t dKind() { return bLink_valid() ? lpComm->iDevice : 0; }

// The command block in the handpiece's layout. Releases 24 to 26 keep the PC layout,
// every word big-endian; older layouts are refused here.
bool bBlock_convert(void* dst, const void* src, std::uint32_t direction) {
  if (!bVersion_at_least(szTW24)) return false;
  (void)direction;
  Field_copy32_run(dst, src, HOST_WORDS);
  return true;
}

// ---- the command set's binding ----------------------------------------------------

bool bBlock_write(void*, const Host_words& words) {
  std::uint32_t ws = qdWindows_size[SLOT_COMM_USB_HOST];
  std::uint8_t buffer[sizeof(Host_words)] = {};
  if (ws != sizeof buffer || !bBlock_convert(buffer, words.data(), XFER_DOWNLOAD)) return false;
  return bUSB_write(buffer, gCOMM_structure_table.dCOMM_USB_HOST, ws);
}

int iBlock_read(void*, Host_words& words) {
  std::uint32_t ws = qdWindows_size[SLOT_COMM_USB_HOST];
  std::uint8_t buffer[sizeof(Host_words)] = {};
  if (ws != sizeof buffer || !bUSB_read(buffer, gCOMM_structure_table.dCOMM_USB_HOST, ws))
    return iHOST_READ_FAILED;
  words = Host_words{};
  return bBlock_convert(words.data(), buffer, XFER_UPLOAD) ? iHOST_READ_OK : iHOST_READ_UNCONVERTED;
}

bool bResults_fetch(void*, std::uint32_t kind) {
  if (kind == LINK_TW_USB) return bXfer_results(XFER_UPLOAD) && bXfer_details(XFER_UPLOAD);
  return bXfer_results_twii(XFER_UPLOAD) && bXfer_details(XFER_UPLOAD);
}

bool bLive_time(void*, std::uint32_t* time) {
  std::size_t element = 0;
  XFER_record record = dKind() == LINK_TW_USB ? XFER_TW_DATA : XFER_TWII_DATA;
  auto* host = static_cast<const std::uint8_t*>(gpXfer_io->pHost(gpXfer_io->pCtx, record, &element));
  if (!host || !bXfer_record(record, XFER_UPLOAD)) return false;
  // dTime: offset 204 of TW_data, 132 of TWII_data.
  std::size_t offset = record == XFER_TW_DATA ? 204 : 132;
  if (element < offset + 4) return false;
  std::memcpy(time, host + offset, 4);
  return true;
}

bool bReset(void*, std::uint32_t kind) {
  if (kind == LINK_TWII_USB) return bRen_command(10, 0);
  // The first generation's loader reset and the serial link's packet 2 belong to
  // transports this program does not carry yet.
  return false;
}

int iAsk(void*, const char* text, const char* caption) {
  return Shell_message_box(nullptr, text, caption, MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST);
}

const HOST_io qHost_io = {
    nullptr,
    [](void*) { return dKind(); },
    [](void*) { return bUSB_handle(); },
    [](void*) { return bRS232_handle(); },
    [](void*) { return bLink_valid() && (lpComm->tLink & LINK_UP) != 0; },
    [](void*) { return gCOMM_structure_table.dCOMM_USB_HOST; },
    bBlock_write,
    iBlock_read,
    [](void*, std::uint32_t ms) { vLink_wait(ms); },
    [](void*) { return static_cast<std::uint32_t>(dLink_now()); },
    [](void*) { return gTWII_settings.dSamples; },
    bLive_time,
    bResults_fetch,
    [](void*) { return &gTW_setup.PS.wBlack_level; },
    [](void*) { return bXfer_ps_parm(XFER_DOWNLOAD); },
    [](void*) { return bXfer_ps_parm(XFER_UPLOAD); },
    // The display text and verify-shade records have no host copies in this build.
    [](void*, std::uint32_t, std::uint32_t, std::uint32_t, const char*) { return false; },
    [](void*, std::uint32_t, const char*) { return false; },
    [](void*, const char*) { return -1; },
    bReset,
    // No serial transport in this build.
    [](void*, std::uint32_t, const std::uint8_t*, std::size_t) { return false; },
    [](void*, std::uint32_t, const std::uint32_t*, const char*, std::uint32_t) { return false; },
    [](void*, std::uint8_t*) { return -1; },
    [](void*, std::uint32_t ms) { dUSB_delay = ms; },
    iAsk,
    [](void*) { vLink_close(); },
};

// ---- the transfer engine's binding -------------------------------------------------

void* pHost(void*, XFER_record record, std::size_t* element) {
  switch (record) {
    case XFER_CATALOGUE:
      *element = sizeof gCOMM_structure_table;
      return &gCOMM_structure_table;
    case XFER_VERSION:
      *element = sizeof gCOMM_version;
      return &gCOMM_version;
    case XFER_TW_SETUP:
      *element = sizeof gTW_setup;
      return &gTW_setup;
    case XFER_TWII_SETUP:
      *element = sizeof gTWII_setup;
      return &gTWII_setup;
    case XFER_SETTINGS:
      *element = sizeof gTWII_settings;
      return &gTWII_settings;
    case XFER_PS_PARM:
      *element = sizeof gTW_setup.PS;
      return &gTW_setup.PS;
    case XFER_USB_HOST:
      *element = sizeof gHost.qdHost;
      return gHost.qdHost.data();
    default:
      // Records whose layouts this build does not carry yet have no host copy.
      *element = 0;
      return nullptr;
  }
}

bool bConvert(void*, XFER_record record, void* dst, const void* src, std::uint32_t direction) {
  int dir = static_cast<int>(direction);
  switch (record) {
    case XFER_TW_SETUP:
      return bTW_setup_convert(dst, src, dir);
    case XFER_TWII_SETUP:
      return bTWII_setup_convert(dst, src, dir);
    case XFER_SETTINGS:
      return bTWII_settings_convert(dst, src, dir);
    case XFER_PS_PARM:
      return bTW_PS_convert(dst, src, dir);
    case XFER_USB_HOST:
      return bBlock_convert(dst, src, direction);
    default:
      return false;
  }
}

const XFER_io qXfer_io = {
    nullptr,
    [](void*) { return bLink_valid(); },
    [](void*, const void* link) {
      auto* record = static_cast<const KRV_COMM*>(link);
      return record != nullptr && record->dSize == sizeof(KRV_COMM);
    },
    [](void*) { return bUSB_handle(); },
    [](void*) { return bRS232_handle(); },
    [](void*) { return dKind(); },
    [](void*, std::uint32_t slot) {
      return slot < CATALOGUE_SLOTS ? dCatalogue_slot(gCOMM_structure_table, static_cast<int>(slot)) : 0;
    },
    [](void*, std::uint32_t slot) { return slot < CATALOGUE_SLOTS ? qdWindows_size[slot] : 0; },
    [](void*, std::uint8_t* buf, std::uint32_t address, std::uint32_t length) {
      return bUSB_read(buf, address, length);
    },
    [](void*, const std::uint8_t* buf, std::uint32_t address, std::uint32_t length) {
      return bUSB_write(buf, address, length);
    },
    [](void*, bool commit, const std::uint8_t* buf, std::uint32_t address, std::uint32_t length) {
      return bUSB_write_target(commit, buf, address, length);
    },
    bConvert,
    pHost,
    [](void*) { return bUSB_load_table(); },
    [](void*, bool loaded) { bSetup_loaded = loaded ? 1 : 0; },
    [](void*, std::uint32_t state) { dAbort_state = state; },
    [](void*, std::uint32_t) { return false; },
};

// Binds both at program start, before any dialog runs.
struct Binding {
  Binding() {
    gpHost_io = &qHost_io;
    gpXfer_io = &qXfer_io;
    pfnUSB_store = bHost_store;
  }
} gBinding;

}  // namespace

std::uint32_t iHost_poll(std::uint32_t tWant) { return iHost_poll_events(tWant); }

bool bHost_exchange(std::uint32_t* qdBlock, std::uint32_t dDelay) {
  if (!qdBlock) return bHost_exchange_words(nullptr, dDelay);
  Host_words block;
  std::memcpy(block.data(), qdBlock, sizeof block);
  bool ok = bHost_exchange_words(&block, dDelay);
  std::memcpy(qdBlock, block.data(), sizeof block);
  return ok;
}

bool bStruct_transfer(HWND, KRV_COMM* lpLink, void* lpRecord, std::uint32_t, std::uint32_t dDirection,
                      char* szText) {
  return bStruct_transfer_core(lpLink, lpRecord, dDirection, szText, szText ? dXFER_TEXT : 0);
}

bool bLink_reset(HWND, KRV_COMM* lpLink, std::uint32_t dDialog, std::uint32_t dProgress_kind_flags,
                 std::uint32_t dProgress_total, std::uint32_t dAwaited_state) {
  if (!lpLink || lpLink->dSize != sizeof(KRV_COMM) || !bLink_valid()) return false;
  std::uint32_t kind = lpComm->iDevice;
  if (kind == LINK_TWII_USB) return bRen_command(10, 0);
  if (kind != LINK_TW_USB && kind != LINK_TW_RS232) return false;
  Progress_start(dDialog, PROGRESS_COUNTDOWN, dProgress_kind_flags, dProgress_total);
  auto finish = [dDialog](bool ok) {
    Progress_start(dDialog, PROGRESS_OFF, 0, 0);
    return ok;
  };
  if (!bHost_reset()) return finish(false);
  DWORD start = dLink_now();
  while (dLink_now() - start < 5000) {
    Progress_step(1);
    if (dAbort_state == ABORT_HALTED) return finish(false);
    vLink_wait(50);
  }
  std::uint32_t report = bReport_errors;
  bReport_errors = 0;
  vLink_wait(250);
  bool loaded = false;
  while (!(loaded = bUSB_load_software())) {
    dAbort_state = ABORT_RUNNING;
    Progress_step(1);
    if (dAbort_state == ABORT_HALTED) break;
    vLink_wait(250);
  }
  bReport_errors = report;
  if (!loaded) {
    finish(false);
    if (report)
      Shell_message_box(nullptr, "USB open, failed to load software version.\r\nSoftware not loaded or failed",
                        "Tintwand Error", MB_ICONHAND | MB_TOPMOST);
    return false;
  }
  for (;;) {
    std::uint32_t state = gHost.qdHost[HOST_W_COMM_STATE];
    if (dAwaited_state ? state == dAwaited_state : state != 0) return finish(true);
    Progress_step(1);
    if (dAbort_state == ABORT_HALTED) return finish(dAwaited_state == 0);
    vLink_wait(250);
    bHost_exchange_words(nullptr, 0);
  }
}
