#include "model/catalogue.h"

#include <cstring>

#include "model/byte_order.h"

uint32_t dCatalogue_slot(const COMM_structure_table &table, int iSlot)
{
    if (iSlot < 0 || iSlot >= CATALOGUE_SLOTS) return 0;
    uint32_t d;
    std::memcpy(&d, reinterpret_cast<const unsigned char *>(&table) + 4 * iSlot, 4);
    return d;
}

bool bCatalogue_address(int iDevice, uint32_t *pdAddress)
{
    uint32_t d;
    if (iDevice == 1)
        d = CATALOGUE_ADDRESS_TW;
    else if (iDevice == 4)
        d = CATALOGUE_ADDRESS_TWII;
    else
        return false;
    if (pdAddress) *pdAddress = d;
    return true;
}

bool bCatalogue_version_address_ok(int iDevice, uint32_t dAddress)
{
    if (iDevice == 1) return (dAddress >> 24) == 0x80;
    if (iDevice == 4) return dAddress >= 0xFF2000u && dAddress <= 0xFFBFFFu;
    return false;
}

bool bCatalogue_convert(void *pDest, const void *pSrc)
{
    unsigned char q[68];
    std::memcpy(q, pSrc, 68); // the source may overlap the destination
    std::memset(pDest, 0, 68);
    Field_copy32_run(pDest, q, 17);
    return true;
}

bool bCOMM_version_convert(void *pDest, const void *pSrc, int iDirection, HP_identity /*hp*/)
{
    if (iDirection != XFER_TO_PC && iDirection != XFER_TO_HANDPIECE) return false;
    std::memmove(pDest, pSrc, sizeof(COMM_version));
    return true;
}

size_t dSn_length(const char (&sn)[26])
{
    const void *p = std::memchr(sn, 0, sizeof sn);
    return p ? static_cast<size_t>(static_cast<const char *>(p) - sn) : sizeof sn;
}

void vSn_text(const char (&sn)[26], char (&szOut)[27])
{
    const size_t n = dSn_length(sn);
    std::memcpy(szOut, sn, n);
    szOut[n] = 0;
}

void vSn_set(char (&sn)[26], const char *psz)
{
    char q[26] = {};
    if (psz != nullptr) {
        size_t n = 0;
        while (n < 25 && psz[n] != 0) ++n;
        std::memcpy(q, psz, n);
    }
    std::memcpy(sn, q, sizeof q);
}

const FIELD_DESC qCOMM_version_fields[10] = {
    {"snName", 1, FT_TEXT, offsetof(COMM_version, snName)},
    {"snSerial_number", 1, FT_TEXT, offsetof(COMM_version, snSerial_number)},
    {"snRelease", 1, FT_TEXT, offsetof(COMM_version, snRelease)},
    {"snVersion", 1, FT_TEXT, offsetof(COMM_version, snVersion)},
    {"snRelease_date", 1, FT_TEXT, offsetof(COMM_version, snRelease_date)},
    {"snInstall_date", 1, FT_TEXT, offsetof(COMM_version, snInstall_date)},
    {"snPart", 1, FT_TEXT, offsetof(COMM_version, snPart)},
    {"snMFG1", 1, FT_TEXT, offsetof(COMM_version, snMFG1)},
    {"snMFG2", 1, FT_TEXT, offsetof(COMM_version, snMFG2)},
    {"snMFG3", 1, FT_TEXT, offsetof(COMM_version, snMFG3)},
};
