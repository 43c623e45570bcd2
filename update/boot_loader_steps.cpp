// TWII boot loader: the step machine, free of windows.
#include "update/boot_loader_steps.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "link/link_kinds.h"
#include "model/byte_order.h"
#include "model/twii_setup.h"
#include "update/flash_image.h"

namespace {

// The link record's flag of a suspended search (set by Abort).
constexpr std::uint32_t tLINK_SUSPENDED = LINK_SUSPENDED;

void vAppendf(BOOT_loader &L, const char *szFormat, const char *szArg)
{
    char sz[200];
    std::snprintf(sz, sizeof sz, szFormat, szArg);
    vBoot_append(L, sz);
}

std::uint32_t dSelected_total()
{
    std::uint32_t d = 0;
    for (const FLASH_block &B : gFlash_image.qBlocks)
        if (B.bSelected) d += B.dSize;
    return d;
}

void vPoll(BOOT_loader &L, const BOOT_loader_ops &O)
{
    if (O.dTicks() - L.dStep_time < dBLD_SEARCH_PAUSE) return;
    L.dWaits_ms += dBLD_SEARCH_PAUSE;
    const int iResult = O.iLink_search();
    L.dStep_time = O.dTicks();
    switch (iResult) {
    case 1:
        if (O.tLink_state() & LINK_ERR_BOOT) {
            // Waiting for the user: the opening countdown is over.
            O.vProgress_start(BLD_PROGRESS_OFF, 0);
            vBoot_append(L, szBLD_RESET_CPU);
            O.vButtons(true, true, false);
            O.vFocus_ok();
            L.dStep = BLD_IDLE;
        } else if (O.dLink_device() == LINK_RENESAS_BOOT) {
            vBoot_append(L, " - OK");
            L.dStep = dBoot_firmware_start(L, O);
            // The count runs over the blocks the image to write fills, known only
            // once it is loaded.
            if (L.dStep == BLD_PROGRAM) O.vProgress_start(BLD_PROGRESS_COUNT, dSelected_total());
        } else {
            O.vProgress_start(BLD_PROGRESS_OFF, 0);
            vBoot_append(L, szBLD_NOT_BOOT_MODE);
            O.vButtons(true, true, false);
            L.dStep = BLD_IDLE;
        }
        break;
    case 2: O.vProgress_step(); break;
    case 3: {
        // The opening countdown stops: the heading never reads as a search going on.
        O.vProgress_start(BLD_PROGRESS_OFF, 0);
        vBoot_append(L, "\r\nOpen USB failed");
        // The link's reason (nothing attached, the port held by another program).
        char szReason[500] = "";
        O.vLink_reason(szReason, sizeof szReason);
        if (szReason[0]) {
            vBoot_append(L, "\r\n");
            vBoot_append(L, szReason);
        }
        L.dStep = BLD_FAILED;
        break;
    }
    case 4:
        O.vProgress_start(BLD_PROGRESS_OFF, 0);
        vBoot_append(L, "\r\nOpen USB Halted");
        L.dStep = BLD_HALTED;
        break;
    default: break;
    }
}

} // namespace

void vBoot_append(BOOT_loader &L, const char *szText)
{
    const std::size_t n = strnlen(L.szMessage, sizeof L.szMessage - 1);
    std::size_t k = std::strlen(szText);
    if (k > sizeof L.szMessage - 1 - n) k = sizeof L.szMessage - 1 - n;
    std::memcpy(L.szMessage + n, szText, k);
    L.szMessage[n + k] = 0;
}

void vBoot_loader_init(BOOT_loader &L, std::uint32_t bClose_program)
{
    L = BOOT_loader{};
    L.bClose_program = bClose_program ? 1 : 0;
    L.dStep = BLD_START;
}

void vBoot_loader_ok(BOOT_loader &L)
{
    L.dWaits_ms = 0;
    L.dStep = BLD_OPEN;
}

void vBoot_loader_next(BOOT_loader &L)
{
    L.dStep = BLD_START;
}

void vBoot_loader_abort(BOOT_loader &L)
{
    // While the link is opened or a block is programmed the link search or the
    // programming step sees the halt; waiting after an attempt that did not reach a
    // chip in boot mode, Abort ends the attempt itself.
    const std::string_view sMessage(L.szMessage);
    if (L.dStep != BLD_IDLE || !(sMessage.ends_with(szBLD_NOT_BOOT_MODE) || sMessage.ends_with(szBLD_RESET_CPU)))
        return;
    vBoot_append(L, "\r\nHalted");
    L.dStep = BLD_HALTED;
}

int iBoot_loader_panel(const BOOT_loader &L)
{
    if (L.dStep == BLD_PROGRAM) return BLD_PANEL_KEEP;
    if (L.bFailed) return BLD_PANEL_RED;
    if (L.bSuccess) return BLD_PANEL_GREEN;
    return BLD_PANEL_PLAIN;
}

void vBoot_loader_step(BOOT_loader &L, const BOOT_loader_ops &O)
{
    switch (L.dStep) {
    case BLD_START:
        O.vButtons(true, false, false);
        O.vProgress_start(BLD_PROGRESS_OFF, 0);
        std::snprintf(L.szMessage, sizeof L.szMessage, "%s", szBLD_INSTRUCTIONS);
        L.bSuccess = 0;
        L.bFailed = 0;
        O.vFocus_ok();
        L.dStep = BLD_IDLE;
        break;
    case BLD_IDLE: return; // nothing changes while waiting
    case BLD_OPEN:
        // A handle left open by the attempt before (a handpiece not in boot mode, a
        // chip that needed a power cycle) is released before the record is reset.
        O.vLink_close();
        O.vLink_reset_usb();
        O.vButtons(false, true, false);
        O.vProgress_start(BLD_PROGRESS_COUNTDOWN, dBLD_COUNTDOWN);
        std::snprintf(L.szMessage, sizeof L.szMessage, "%s", "Opening USB interface ");
        L.dStep_time = O.dTicks();
        L.dStep = BLD_POLL;
        break;
    case BLD_POLL: vPoll(L, O); break;
    case BLD_PROGRAM:
        // Abort between blocks: the blocks written so far stay written, and the
        // chip, still in boot mode, can be programmed again after a power cycle.
        if (O.tLink_state() & tLINK_SUSPENDED) {
            vBoot_append(L, "\r\nFLASH Program Halted");
            L.dStep = BLD_HALTED;
            break;
        }
        L.dStep = dBoot_firmware_block(L, O);
        break;
    case BLD_DONE:
        O.vLink_close();
        O.vButtons(false, false, true);
        O.vFocus_next();
        L.bSuccess = 1;
        L.dStep = BLD_IDLE;
        break;
    case BLD_HALTED:
        O.vLink_close();
        vBoot_append(L, "\r\n");
        O.vButtons(false, false, true);
        O.vFocus_next();
        L.dStep = BLD_IDLE;
        break;
    case BLD_FAILED:
        O.vLink_close();
        O.vButtons(false, false, true);
        L.bFailed = 1;
        L.dStep = BLD_IDLE;
        break;
    default: L.dStep = BLD_IDLE; break;
    }
    O.vRedraw();
}

const char szBLD_NO_PRODUCT_FIRMWARE[] = "\r\nThis build of the program carries no product firmware\r\n"
                                         "(its image is a stand-in for tests with the simulated handpiece).\r\n"
                                         "Nothing was erased or programmed.";

unsigned dBoot_firmware_start(BOOT_loader &L, const BOOT_loader_ops &O)
{
    L.dBlock = 0;
    L.bFirst = true;
    // A build whose image is the stand-in never programs a real chip.
    if (O.bImage_standin && !O.bDevice_simulated()) {
        vBoot_append(L, szBLD_NO_PRODUCT_FIRMWARE);
        return BLD_FAILED;
    }
    vBoot_append(L, "\r\nDownload Firmware.");
    O.vDefault_records();
    if (!O.bFilter_box()) {
        O.vLoad_builtin();
        return BLD_PROGRAM;
    }
    switch (O.iAsk(szBLD_FILTER_QUESTION, szBLD_FILTER_CAPTION)) {
    case BLD_ANSWER_YES:
        if (O.bLoad_patched()) {
            vBoot_append(L, " - 1st Production LED Filters.");
            return BLD_PROGRAM;
        }
        vBoot_append(L, " - FAILED to load TWII_setup");
        return BLD_FAILED;
    case BLD_ANSWER_NO:
        // The handpiece receives the built-in image as it is.
        O.vLoad_builtin();
        return BLD_PROGRAM;
    default: vBoot_append(L, " - Aborted"); return BLD_HALTED;
    }
}

unsigned dBoot_firmware_block(BOOT_loader &L, const BOOT_loader_ops &O)
{
    const unsigned i = L.dBlock;
    if (i >= N_FLASH_BLOCKS) {
        if (!O.bProgram(&L.bFirst, nullptr, 0xFFFFFFFFu, 0)) {
            vBoot_append(L, "\r\nFLASH Program FAILED stop");
            return BLD_FAILED;
        }
        vBoot_append(L, "\r\nDownload Firmware Successfull.");
        return BLD_DONE;
    }
    const FLASH_block &B = gFlash_image.qBlocks[i];
    if (!B.bSelected) {
        L.dBlock = i + 1;
        vAppendf(L, "\r\nSkipped Block: %s", B.szName);
        return BLD_PROGRAM;
    }
    L.dWaits_ms += dBLD_BLOCK_PAUSE;
    O.vWait(dBLD_BLOCK_PAUSE);
    if (!O.bProgram(&L.bFirst, B.qbyData, B.dAddress, B.dSize)) {
        vAppendf(L, "\r\nProgram Block %s FAILED!\r\n", B.szName);
        char szError[200] = "";
        O.vError_text(szError, sizeof szError);
        vBoot_append(L, szError);
        return BLD_FAILED;
    }
    L.dBlock = i + 1;
    vAppendf(L, "\r\nProgrammed Block: %s", B.szName);
    return BLD_PROGRAM;
}

long iBoot_find_setup(const std::uint8_t *qbyImage, std::size_t nImage, const void *pDefault_pc, const char *szRelease)
{
    constexpr std::size_t n = sizeof(TWII_setup);
    if (nImage < n) return -1;
    TWII_setup Pc{};
    const HP_identity hp{szRelease, nullptr}; // an image in a file, of no handpiece
    for (std::size_t d = 0; d + n <= nImage; ++d) {
        if (dBig32(qbyImage + d) != TWII_SETUP_HEADER) continue;
        if (!bTWII_setup_convert(&Pc, qbyImage + d, XFER_TO_PC, hp)) return -1;
        if (std::memcmp(&Pc, pDefault_pc, n) == 0) return long(d);
    }
    return -1;
}

bool bBoot_patch_setup(const std::uint8_t *qbyImage, std::uint8_t *qbyWork, std::size_t nImage, const void *pDefault_pc,
                       const void *pSetup_pc, const char *szRelease)
{
    std::memcpy(qbyWork, qbyImage, nImage);
    const long iAt = iBoot_find_setup(qbyWork, nImage, pDefault_pc, szRelease);
    if (iAt < 0) return false;
    std::vector<std::uint8_t> qHp(sizeof(TWII_setup));
    if (!bTWII_setup_convert(qHp.data(), pSetup_pc, XFER_TO_HANDPIECE, HP_identity{szRelease, nullptr})) return false;
    std::memcpy(qbyWork + iAt, qHp.data(), qHp.size());
    return true;
}
