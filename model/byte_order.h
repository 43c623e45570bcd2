// Byte order and field copy between handpiece images (big-endian, the
// firmware's own layout of one release) and PC images (PC byte order, newest
// layout).
//
// Conversion convention shared by every record conversion:
//   bool bX_convert(void* pDest, const void* pSrc, int iDirection, HP_identity hp)
//   iDirection 1 (XFER_TO_HANDPIECE): pDest handpiece image, pSrc PC image;
//   iDirection 2 (XFER_TO_PC):        pDest PC image, pSrc handpiece image.
// Any other direction fails. The layout is the one of release hp.pszRelease (a
// release text of the table, bounded to the 26-byte field; the link passes
// the connected handpiece's); an unknown release or nullptr is no layout.
// hp.pszSerial names the handpiece whose remembered bytes a download may
// start from (model/hp_image.h). The helpers below need the release alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int XFER_TO_HANDPIECE = 1;
inline constexpr int XFER_TO_PC = 2;

// Two bytes exchanged / four bytes reversed. Byte addresses, any alignment.
void Field_copy16(void *pDest, const void *pSrc);
void Field_copy32(void *pDest, const void *pSrc);
void Field_copy32_run(void *pDest, const void *pSrc, size_t n);
void Field_copy16_run(void *pDest, const void *pSrc, size_t n);

// PS block (10 bytes in the PC image: wBlack_level, wControl, wPre_count,
// wSample_time, wMax_retries). Release TW0A.00.11.00 keeps only the first
// four (8 bytes). False when the release has no known PS layout.
bool bPS_copy(void *pDest, const void *pSrc, int iDirection, const char *pszRelease);

// Sensor list: count then 24 sensor numbers, 100 bytes. Handpieces older
// than TW0A.00.22.00 keep a 16-bit count followed by two padding bytes.
void Sensor_list_copy(void *pDest, const void *pSrc, int iDirection, const char *pszRelease);

// Reference record of the first generation: 28 name bytes, 5 floats.
void Ref_record_copy(void *pDest, const void *pSrc);

// Field maps: one entry per field or block present in a layout.
enum : uint8_t {
    FK_32 = 0,    // wCount 4-byte elements, each reversed
    FK_16 = 1,    // wCount 2-byte elements, each exchanged
    FK_BYTES = 2, // wCount bytes copied unchanged
    FK_TEXT = 3,  // a text of at most wCount bytes up to its first NUL; the
                  // rest of the wCount bytes zero (never reads past them)
};
struct FIELD_MAP {
    uint16_t wPc;    // offset in the PC image
    uint16_t wHp;    // offset in the handpiece image
    uint16_t wCount; // elements
    uint8_t byKind;  // FK_*
};
// Crosses every entry of the map in the given direction (1 or 2).
void vField_map_cross(void *pDest, const void *pSrc, int iDirection, std::span<const FIELD_MAP> qMap);

// Big-endian readers and writers for code that looks at handpiece bytes.
uint16_t wBig16(const void *p);
uint32_t dBig32(const void *p);
void vPut_big16(void *p, uint16_t w);
void vPut_big32(void *p, uint32_t d);
