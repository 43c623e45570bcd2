// Structure catalogue (COMM_structure_table), the handpiece's size table and
// the identity record COMM_version.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/field_desc.h"
#include "model/hp_identity.h"
#include "model/version_table.h"

// Seventeen target addresses, one per catalogue slot. The size table has the
// same shape (seventeen sizes) and uses the same record.
struct COMM_structure_table {
    uint32_t dCOMM_VERSION;
    uint32_t dSETUP_ROM;
    uint32_t dTUVO_SHADE_ROM;
    uint32_t dNORM;
    uint32_t dMEASURE_DETAILS;
    uint32_t dRESULTS;
    uint32_t dDATA;
    uint32_t dCOMM_USB_HOST;
    uint32_t dTW_PS_BUFF;
    uint32_t dTW_TF_BUFFER;
    uint32_t dTW_PS_PARM;
    uint32_t dTW_TOUCHSCREEN;
    uint32_t dCOMM_DISPLAY_TEXT;
    uint32_t dTW_TEST_FIXTURE;
    uint32_t dMEAS;
    uint32_t dSETTINGS;
    uint32_t dCOMM_structure_size;
};
static_assert(sizeof(COMM_structure_table) == 68);
static_assert(offsetof(COMM_structure_table, dCOMM_VERSION) == 0);
static_assert(offsetof(COMM_structure_table, dSETUP_ROM) == 4);
static_assert(offsetof(COMM_structure_table, dTUVO_SHADE_ROM) == 8);
static_assert(offsetof(COMM_structure_table, dNORM) == 12);
static_assert(offsetof(COMM_structure_table, dMEASURE_DETAILS) == 16);
static_assert(offsetof(COMM_structure_table, dRESULTS) == 20);
static_assert(offsetof(COMM_structure_table, dDATA) == 24);
static_assert(offsetof(COMM_structure_table, dCOMM_USB_HOST) == 28);
static_assert(offsetof(COMM_structure_table, dTW_PS_BUFF) == 32);
static_assert(offsetof(COMM_structure_table, dTW_TF_BUFFER) == 36);
static_assert(offsetof(COMM_structure_table, dTW_PS_PARM) == 40);
static_assert(offsetof(COMM_structure_table, dTW_TOUCHSCREEN) == 44);
static_assert(offsetof(COMM_structure_table, dCOMM_DISPLAY_TEXT) == 48);
static_assert(offsetof(COMM_structure_table, dTW_TEST_FIXTURE) == 52);
static_assert(offsetof(COMM_structure_table, dMEAS) == 56);
static_assert(offsetof(COMM_structure_table, dSETTINGS) == 60);
static_assert(offsetof(COMM_structure_table, dCOMM_structure_size) == 64);

// Address of slot i (0..16) of a catalogue; 0 for a slot outside the range.
uint32_t dCatalogue_slot(const COMM_structure_table &table, int iSlot);

// Identity record: ten 26-byte texts, NUL-terminated within the field when
// shorter than 26 bytes. Handpiece image and PC image are identical.
struct COMM_version {
    char snName[26];
    char snSerial_number[26];
    char snRelease[26];
    char snVersion[26];
    char snRelease_date[26];
    char snInstall_date[26];
    char snPart[26];
    char snMFG1[26];
    char snMFG2[26];
    char snMFG3[26];
};
static_assert(sizeof(COMM_version) == 260);
static_assert(offsetof(COMM_version, snName) == 0);
static_assert(offsetof(COMM_version, snSerial_number) == 26);
static_assert(offsetof(COMM_version, snRelease) == 52);
static_assert(offsetof(COMM_version, snVersion) == 78);
static_assert(offsetof(COMM_version, snRelease_date) == 104);
static_assert(offsetof(COMM_version, snInstall_date) == 130);
static_assert(offsetof(COMM_version, snPart) == 156);
static_assert(offsetof(COMM_version, snMFG1) == 182);
static_assert(offsetof(COMM_version, snMFG2) == 208);
static_assert(offsetof(COMM_version, snMFG3) == 234);

inline constexpr size_t SN_FIELD = 26;

// Catalogue addresses in handpiece memory, read with length 68.
inline constexpr uint32_t CATALOGUE_ADDRESS_TW = 0x80800000u;   // link kind 1
inline constexpr uint32_t CATALOGUE_ADDRESS_TWII = 0x00FF2400u; // link kind 4

// Catalogue address of a link kind (1 first generation USB, 4 TWII USB);
// false for any other kind.
bool bCatalogue_address(int iDevice, uint32_t *pdAddress);

// Whether a catalogue's dCOMM_VERSION address is valid for the link kind:
// kind 1 top byte 0x80; kind 4 0xFF2000..0xFFBFFF inclusive; other kinds no.
bool bCatalogue_version_address_ok(int iDevice, uint32_t dAddress);

// Handpiece image (68 bytes, big-endian) of the catalogue or the size table
// into the PC image: clears the destination, reverses all 17 words. The PC
// never writes the catalogue, so there is no other direction.
bool bCatalogue_convert(void *pDest, const void *pSrc);

// COMM_version crosses unchanged in both directions (260 bytes), the same
// in every release (the release argument keeps the shape of the other
// conversions).
bool bCOMM_version_convert(void *pDest, const void *pSrc, int iDirection, HP_identity hp);

// Bounded view of a 26-byte text field: its length up to the first NUL or,
// for a field that fills all 26 bytes, 26. Never reads past the field.
size_t dSn_length(const char (&sn)[26]);
// Copies a 26-byte text field into a 27-byte text that always ends in NUL.
void vSn_text(const char (&sn)[26], char (&szOut)[27]);
// Writes a text into a 26-byte field: at most 25 characters, the rest zero.
void vSn_set(char (&sn)[26], const char *psz);

// Field descriptors of COMM_version for the Settings dialog (ten texts).
extern const FIELD_DESC qCOMM_version_fields[10];
