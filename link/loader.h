#pragma once
// Loader-mode operations of the first-generation USB handpiece: reset, jump to the
// downloaded loader, erase a flash sector, S-record download into target memory, the
// built-in loader, and the read-modify-erase-write update of flash that makes records
// persist. Every operation works on the current link (LINK_TW_USB) and reports through
// the link's status text.
#include <cstdint>

#include "link/loader_core.h"

struct LINK_session;

bool bEZ_reset(LINK_session &S);
bool bEZ_jump(LINK_session &S);
// Erases one sector (0..7, 10..41), all internal sectors but sector 0 (8) or the whole
// external flash (50).
bool bEZ_erase(LINK_session &S, std::uint32_t dIndex);
// Writes dLength bytes at dAddress into flash and keeps the rest of the sectors it
// touches; with bLoad the loader is downloaded and started first.
bool bEZ_flash_write(LINK_session &S, bool bLoad, const void *pSource, std::uint32_t dAddress, std::uint32_t dLength);
// The next S3 record of the text (see iS3_parse_step); a format error is reported.
int iS3_parse_line(LINK_session &S, std::uint8_t qbyData[S3_MAX_DATA], const char *szText, std::uint32_t *pdPos,
                   std::uint32_t dLength, std::uint32_t *pdAddress, std::uint32_t *pdLine);
// Writes every S3 record of the text into target memory; answers the bytes written,
// 0 on a halt or a time-out.
int iS3_download(LINK_session &S, const char *szText, std::uint32_t dLength);
// Downloads the built-in loader into internal RAM and starts it. A program without a
// loader image says so and writes nothing.
bool bUSB_TW_write_loader(LINK_session &S);
// Makes the S3 text of the loader image into szOut (dLOADER_TEXT_ROOM characters);
// answers its length. The maker is dLoader_text, replaceable so that tests can take
// the image away: pfnLoader_text_replace answers the maker it replaces.
std::uint32_t dEZ_loader_text(char *szOut);
using Loader_text_fn = std::uint32_t (*)(char *szOut);
Loader_text_fn pfnLoader_text_replace(Loader_text_fn pfnNew);

// A flash update that failed after it began erasing leaves the PC's copy of the whole
// span here (the record already merged in), and in the file "TWC_flash_kept_<serial #>"
// of the working folder, written before the first erase. The next flash update of the
// same handpiece, in this program or a later one, writes it back first (together with
// its own data when both lie in one window); the file goes when it is written back.
// True while such a copy is kept in memory; szSerial (26 bytes, may be null) receives
// the handpiece's serial number.
bool bEZ_flash_kept(EZ_FLASH_SPAN *pSpan, char *szSerial = nullptr);
// Drops the copy from memory only, as the end of the program does: its file stays.
void vEZ_flash_unload();
// Forgets the kept copy and its file (a test).
void vEZ_flash_forget();
