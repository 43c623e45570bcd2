#include "model/command_block.h"

#include <cstring>
#include <span>

#include "model/byte_order.h"
#include "model/hp_image.h"
#include "model/version_table.h"

namespace {
bool bDirection_ok(int iDirection)
{
    return iDirection == XFER_TO_PC || iDirection == XFER_TO_HANDPIECE;
}

bool bRelease_in(const char *pszRelease, std::initializer_list<const char *> q)
{
    for (const char *sz : q)
        if (bRelease_is(pszRelease, sz)) return true;
    return false;
}

#define H(f) static_cast<uint16_t>(offsetof(COMM_USB_host, f))
// Fields crossed in both directions; tLamp of releases 22/23, tCOMM_mode of
// the older releases and the control flags are handled apart.
constexpr FIELD_MAP qHost_22[] = {
    {H(tControl), 0, 2, FK_32},
    {H(iSwitch), 16, 5, FK_32}, // iSwitch .. dData_samples
    {H(iCOMM_state), 44, 2, FK_32},
    {H(tCOMM_switch), 56, 5, FK_32}, // tCOMM_switch .. dCOMM_samples
};
constexpr FIELD_MAP qHost_20[] = {
    {H(tControl), 0, 4, FK_32},
    {H(iResults), 16, 1, FK_32},
    {H(iCOMM_state), 28, 3, FK_32},
    {H(iCOMM_results), 40, 1, FK_32},
};
constexpr FIELD_MAP qHost_14[] = {
    {H(tControl), 0, 4, FK_32},
    {H(iCOMM_state), 24, 3, FK_32},
};
#undef H
} // namespace

bool bUSB_host_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (!bDirection_ok(iDirection)) return false;
    auto *d = static_cast<uint8_t *>(pDest);
    const auto *s = static_cast<const uint8_t *>(pSrc);
    const bool bToPc = iDirection == XFER_TO_PC;
    std::span<const FIELD_MAP> qMap;
    uint16_t wSize, wMode, wFlag = 0;
    if (bRelease_at_least(hp.pszRelease, szTW24)) {
        static constexpr FIELD_MAP qAll[] = {{0, 0, 16, FK_32}};
        qMap = qAll;
        wSize = 64;
        wMode = 60;
    } else if (bRelease_in(hp.pszRelease, {szTW22, szTW23})) {
        qMap = qHost_22;
        wSize = 76;
        wMode = 40;
    } else if (bRelease_is(hp.pszRelease, szTW20)) {
        qMap = qHost_20;
        wSize = 44;
        wMode = 24;
        wFlag = 20;
    } else if (bRelease_in(hp.pszRelease, {szTW14, szTW15, szTW16, szTW17, szTW18, szTW19})) {
        qMap = qHost_14;
        wSize = 36;
        wMode = 20;
        wFlag = 16;
    } else {
        return false;
    }
    std::memset(pDest, 0, bToPc ? sizeof(COMM_USB_host) : wSize);
    vField_map_cross(pDest, pSrc, iDirection, qMap);
    const bool b22 = wSize == 76;
    if (wSize == 64) return true;
    if (bToPc) {
        Field_copy32(d + offsetof(COMM_USB_host, tCOMM_mode), s + wMode);
        if (b22) {
            const uint32_t tLamp = dBig32(s + 8) | dBig32(s + 12); // both lamp words OR-ed
            std::memcpy(d + offsetof(COMM_USB_host, tLamp), &tLamp, 4);
        }
    } else {
        // tCOMM_mode is written only from release 24: its word stays zero here.
        if (b22) {
            Field_copy32(d + 8, s + offsetof(COMM_USB_host, tLamp));
            Field_copy32(d + 12, s + offsetof(COMM_USB_host, tLamp));
        } else {
            uint32_t tControl;
            std::memcpy(&tControl, s + offsetof(COMM_USB_host, tControl), 4);
            vPut_big32(d + wFlag, tControl != 0 ? 1u : 0u);
        }
    }
    return true;
}

bool bTWII_data_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (!bDirection_ok(iDirection) || !bRelease_at_least(hp.pszRelease, szTW22)) return false;
    std::memset(pDest, 0, sizeof(TWII_data));
    static constexpr FIELD_MAP qMap[] = {{0, 0, 32, FK_16}, {64, 64, 26, FK_32}};
    vField_map_cross(pDest, pSrc, iDirection, qMap);
    return true;
}

bool bTW_data_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (!bDirection_ok(iDirection)) return false;
    static constexpr FIELD_MAP q17[] = {{0, 0, 48, FK_16},    {96, 96, 24, FK_32},     {192, 192, 1, FK_BYTES},
                                        {196, 196, 1, FK_32}, {200, 200, 1, FK_BYTES}, {204, 204, 1, FK_32},
                                        {208, 208, 2, FK_16}, {212, 212, 1, FK_32}};
    static constexpr FIELD_MAP q14[] = {{0, 0, 48, FK_16},    {96, 96, 24, FK_32},  {200, 194, 1, FK_BYTES},
                                        {204, 196, 1, FK_32}, {210, 202, 1, FK_16}, {212, 204, 1, FK_32}};
    static constexpr FIELD_MAP q11[] = {
        {0, 0, 48, FK_16}, {96, 96, 24, FK_32}, {204, 196, 1, FK_32}, {210, 202, 1, FK_16}};
    std::span<const FIELD_MAP> qMap;
    size_t nHp;
    if (bRelease_in(hp.pszRelease, {szTW17, szTW18, szTW19, szTW20})) {
        qMap = q17;
        nHp = 216;
    } else if (bRelease_in(hp.pszRelease, {szTW14, szTW15, szTW16})) {
        qMap = q14;
        nHp = 208;
    } else if (bRelease_is(hp.pszRelease, szTW11)) {
        qMap = q11;
        nHp = 204;
    } else
        return false;
    std::memset(pDest, 0, iDirection == XFER_TO_PC ? sizeof(TW_data) : nHp);
    vField_map_cross(pDest, pSrc, iDirection, qMap);
    return true;
}

bool bDisplay_text_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (!bDirection_ok(iDirection)) return false;
    if (!bRelease_at_least(hp.pszRelease, szTW22) &&
        !bRelease_in(hp.pszRelease, {szTW14, szTW15, szTW16, szTW17, szTW18, szTW19, szTW20}))
        return false;
    if (iDirection == XFER_TO_HANDPIECE)
        vHp_image_preset(HPR_DISPLAY_TEXT, pSrc, pDest, sizeof(COMM_display_text), hp);
    else
        vHp_image_note(HPR_DISPLAY_TEXT, pDest, pSrc, sizeof(COMM_display_text), hp);
    static constexpr FIELD_MAP qMap[] = {{0, 0, 3, FK_32}, {12, 12, 200, FK_BYTES}};
    vField_map_cross(pDest, pSrc, iDirection, qMap);
    return true;
}

bool bTouch_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (!bDirection_ok(iDirection) || !bRelease_at_least(hp.pszRelease, szTW14)) return false;
    Field_copy32_run(pDest, pSrc, 4);
    return true;
}

bool bVerify_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (iDirection != XFER_TO_HANDPIECE || !bRelease_at_least(hp.pszRelease, szTW24)) return false;
    // The record is never read: the bytes no field covers go out as zero.
    std::memset(pDest, 0, sizeof(TWII_verify));
    static constexpr FIELD_MAP qMap[] = {{0, 0, 1, FK_32}, {4, 4, 25, FK_BYTES}};
    vField_map_cross(pDest, pSrc, iDirection, qMap);
    return true;
}

bool bTWII_mode_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp)
{
    if (!bDirection_ok(iDirection)) return false;
    const bool b25 = bRelease_at_least(hp.pszRelease, szTW25);
    if (!bRelease_at_least(hp.pszRelease, szTW24)) return true; // no mode record before release 24
    if (iDirection == XFER_TO_HANDPIECE)
        vHp_image_preset(HPR_TWII_MODE, pSrc, pDest, sizeof(TWII_mode), hp);
    else
        vHp_image_note(HPR_TWII_MODE, pDest, pSrc, sizeof(TWII_mode), hp);
    static constexpr FIELD_MAP qMap25[] = {{0, 0, 7, FK_32}, {28, 28, 25, FK_BYTES}, {56, 56, 3, FK_32}};
    vField_map_cross(pDest, pSrc, iDirection, std::span<const FIELD_MAP>(qMap25, b25 ? 3 : 2));
    return true;
}
