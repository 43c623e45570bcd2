// The current S-record text and the flash image operations with their messages.
#include "update/srecord_text.h"

#include <cstring>

#include "base/build_info.h"
#include "base/files.h"
#include "base/memory.h"
#include "base/message_box.h"
#include "base/text.h"
#include "update/builtin_image.h"
#include "update/firmware_container.h"
#include "update/flash_image.h"
#include "update/include_file.h"

SREC_text SRecordText;

namespace {
constexpr char kText_tag[] = "FLASH Direct";

bool bFile_sink(void *pContext, const char *p, std::size_t n)
{
    const std::uint32_t d = static_cast<std::uint32_t>(n);
    return File_write(*static_cast<HANDLE *>(pContext), p, d) == d;
}
} // namespace

void vSrec_text_free()
{
    if (SRecordText.szText) Mem_free(&SRecordText.szText);
    std::memset(&SRecordText, 0, sizeof SRecordText);
}

void vSrec_text_scan()
{
    SREC_stats stats;
    vSrec_scan(SRecordText.szText, SRecordText.szText ? SRecordText.dLength : 0, &stats);
    SRecordText.dLines = stats.dLines;
    SRecordText.dData_bytes = stats.dData_bytes;
    SRecordText.dAddr_low = stats.dAddr_low;
    SRecordText.dAddr_high = stats.dAddr_high;
}

std::uint32_t bSrec_test(const char *szText, std::uint32_t dLength, std::uint32_t bShow_ok)
{
    char szReport[500];
    if (!bSrec_test_report(szText, dLength, szReport, sizeof szReport)) {
        Shell_message_box(nullptr, szReport, "Test S-Record ERRORS", MB_ICONSTOP | MB_TOPMOST);
        return 0;
    }
    if (bShow_ok) Shell_message_box(nullptr, "S-record OK", "Test S-Record", MB_ICONEXCLAMATION | MB_TOPMOST);
    return 1;
}

std::uint32_t bSrec_clear(const char *szCaption, std::uint32_t bAsk, UINT uButtons)
{
    if (!bAsk || SRecordText.szText == nullptr || SRecordText.dLength == 0) return 1;
    const int iAnswer =
        Shell_message_box(nullptr, "Delete (clear) S-Record?", szCaption, uButtons | MB_ICONQUESTION | MB_TOPMOST);
    if (iAnswer == IDYES || iAnswer == IDOK) {
        vSrec_text_free();
        vFlash_fill_erased();
        return 1;
    }
    return iAnswer == IDNO ? 1 : 0;
}

std::uint32_t bSrec_text_build_image()
{
    const std::uint32_t dLength = SRecordText.szText ? SRecordText.dLength : 0;
    // The errors are shown; the image is left as it was.
    if (dLength > 0 && !bSrec_test(SRecordText.szText, dLength, 0)) return 0;
    return bSrec_build_image(SRecordText.szText, dLength) ? 1 : 0;
}

std::uint32_t bSrec_generate_text()
{
    vSrec_text_free();
    char *szBlock = static_cast<char *>(Mem_alloc(nullptr, dSREC_GEN_BLOCK, kText_tag));
    if (szBlock == nullptr) return 0;
    bool bOverrun = false;
    const std::uint32_t n = dSrec_generate(szBlock, dSREC_GEN_BLOCK, dSREC_GEN_LIMIT, &bOverrun);
    if (bOverrun) Shell_message_box(nullptr, "Heap overrun", "Software error\r\n", MB_ICONSTOP | MB_TOPMOST);
    // Shrink to the text and its NUL. A failed shrink keeps the larger block,
    // unless the allocator's recovery released every block meanwhile.
    if (char *szShrunk = static_cast<char *>(Mem_alloc(szBlock, n + 1, kText_tag))) {
        szBlock = szShrunk;
    } else {
        bool bListed = false;
        for (const MEM_block &b : Mem_blocks()) bListed = bListed || b.lpData == szBlock;
        if (!bListed) return 0;
    }
    SRecordText.szText = szBlock;
    Mem_owner(&SRecordText.szText);
    SRecordText.dLength = n;
    vSrec_text_scan();
    return 1;
}

std::uint32_t bFlash_load_builtin(std::uint32_t bAsk)
{
    if (bAsk && Shell_message_box(nullptr, snTWII_firmware_release, "Load TWII default firmware",
                                  MB_YESNO | MB_ICONQUESTION | MB_TOPMOST) != IDYES)
        return 0;
    vBuiltin_image_load();
    return 1;
}

std::uint32_t bSrec_write_include_pair(const char *szPath)
{
    HANDLE hA = nullptr, hB = nullptr;
    // The second file's name is made first: a path too long for it creates nothing.
    char szB[N_FILE_NAME] = "";
    if (!bInclude_factory_name(szPath, szB, sizeof szB)) {
        Shell_message_box(nullptr,
                          "Can't create file\r\nThe path is too long for the second file (\"Factory_\" in front of the "
                          "name).\r\nChoose a shorter path.",
                          szPath, MB_ICONSTOP | MB_TOPMOST);
        return 0;
    }
    if (!File_open(&hA, szPath, FOPEN_WRITE | FOPEN_CREATE)) {
        Shell_message_box(nullptr, "Can't create file", szPath, MB_ICONSTOP | MB_TOPMOST);
        return 0;
    }
    if (!File_open(&hB, szB, FOPEN_WRITE | FOPEN_CREATE)) {
        Shell_message_box(nullptr, "Can't create file", szB, MB_ICONSTOP | MB_TOPMOST);
        // The first file was created empty for the pair: it goes again.
        File_close(hA, 0);
        DeleteFileA(szPath);
        return 0;
    }
    std::uint8_t *qbyImage = static_cast<std::uint8_t *>(Mem_alloc(nullptr, N_H8SX1653_RAM, "Include image"));
    bool bOk = qbyImage != nullptr;
    if (bOk) {
        vFlash_copy_out(qbyImage);
        bOk = bInclude_write(bFile_sink, &hA, INCLUDE_FILE_A, qbyImage, szBuild_release_number, szBuild_release_date) &&
              bInclude_write(bFile_sink, &hB, INCLUDE_FILE_B, qbyImage, szBuild_release_number, szBuild_release_date);
        Mem_free(&qbyImage);
    }
    File_close(hA, 0);
    File_close(hB, 0);
    if (!bOk && File_error_bits()) {
        char szMessage[N_FILE_NAME + 3] = "";
        bStr_cpy(szMessage, szPath, sizeof szMessage);
        bStr_cat(szMessage, "\r\n", sizeof szMessage);
        File_set_message(szMessage);
        File_error_box();
    }
    return bOk ? 1 : 0;
}

std::uint32_t bSrec_write_include_files(HWND hOwner)
{
    char szPath[N_FILE_NAME];
    bStr_cpy(szPath, sfTWII_default_include, sizeof szPath);
    // The default extension is given without the "*." (the dialog appends it
    // literally).
    if (!File_dialog(hOwner, FILE_DLG_SAVE, szPath, nullptr, "h", "include (*.h)\0*.h\0\0", "Create TWII Include File",
                     0x6, nullptr))
        return 0;
    return bSrec_write_include_pair(szPath);
}
