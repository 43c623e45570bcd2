#include "diag/tw_memory.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "link/loader_core.h"

const TW_REGION qTW_REGIONS[N_TW_REGIONS] = {
    {"Internal FLASH", 0x00000000, 0x20000},
    {"Internal RAM", 0x00800000, 0x2000},
    {"External FLASH", 0x80000000, 0x40000},
    {"External RAM", 0x80800000, 0x10000},
};

int iTW_region(std::uint32_t dAddress)
{
    for (std::size_t i = 0; i < N_TW_REGIONS; ++i)
        if (dAddress - qTW_REGIONS[i].dStart < qTW_REGIONS[i].dSize) return int(i);
    return -1;
}

std::size_t dTW_memory_map_text(char *szOut, std::size_t dCap)
{
    if (!szOut || dCap == 0) return 0;
    std::size_t n = 0;
    for (const TW_REGION &r : qTW_REGIONS) {
        const int w = std::snprintf(szOut + n, dCap - n, "%s:\t0x%8.8x to 0x%8.8x,\t%dK\r\n", r.szName,
                                    unsigned(r.dStart), unsigned(r.dStart + r.dSize - 1), int(r.dSize / 1024));
        if (w < 0 || std::size_t(w) >= dCap - n) {
            szOut[0] = '\0';
            return 0;
        }
        n += std::size_t(w);
    }
    return n;
}

bool bTW_out_of_range_text(std::uint32_t dAddress, std::uint32_t dLength, char *szOut, std::size_t dCap)
{
    if (iTW_region(dAddress) >= 0) return false;
    if (szOut && dCap)
        std::snprintf(szOut, dCap, "Read memory FAILED, Address = 0x%8.8x, Length = %d, Out of Range",
                      unsigned(dAddress), int(dLength));
    return true;
}

bool bTW_sector_choice(bool bExternal, std::uint32_t dIndex, TW_SECTOR_CHOICE *pChoice)
{
    if (!pChoice) return false;
    if (dIndex == 0) {
        std::snprintf(pChoice->szLabel, sizeof pChoice->szLabel, "%s", bExternal ? "All external" : "All internal");
        pChoice->dValue = bExternal ? EZ_SECTOR_ALL_EXTERNAL : EZ_SECTOR_ALL_INTERNAL;
        return true;
    }
    if (dIndex >= (bExternal ? N_TW_EXT_CHOICES : N_TW_INT_CHOICES)) return false;
    const std::uint32_t dSector = (bExternal ? EZ_SECTOR_EXT_FIRST : 0) + dIndex - 1;
    std::uint32_t dStart = 0, dSize = 0;
    if (!bEZ_sector_range(dSector, &dStart, &dSize)) return false;
    std::snprintf(pChoice->szLabel, sizeof pChoice->szLabel, "%d, 0x%8.8x", int(dSector), unsigned(dStart));
    pChoice->dValue = dSector;
    return true;
}

std::uint32_t dTW_erase_plan(int iInternal, int iExternal, std::uint32_t qdOut[2])
{
    std::uint32_t n = 0;
    if (iInternal >= 0 && iInternal <= int(EZ_SECTOR_ALL_INTERNAL)) qdOut[n++] = std::uint32_t(iInternal);
    if ((iExternal >= int(EZ_SECTOR_EXT_FIRST) && iExternal <= int(EZ_SECTOR_EXT_LAST)) ||
        iExternal == int(EZ_SECTOR_ALL_EXTERNAL))
        qdOut[n++] = std::uint32_t(iExternal);
    return n;
}

void vTW_number_text(std::uint32_t dValue, bool bDecimal, char *szOut, std::size_t dCap)
{
    if (!szOut || dCap == 0) return;
    if (bDecimal)
        std::snprintf(szOut, dCap, "%d", int(dValue));
    else
        std::snprintf(szOut, dCap, "%8.8x", unsigned(dValue));
}

bool bTW_number_parse(const char *szText, bool bDecimal, std::uint32_t *pdValue)
{
    if (!szText || !pdValue) return false;
    while (*szText == ' ' || *szText == '\t') ++szText;
    if (!bDecimal && szText[0] == '0' && (szText[1] == 'x' || szText[1] == 'X')) szText += 2;
    const unsigned dBase = bDecimal ? 10 : 16;
    std::uint64_t v = 0;
    std::size_t dDigits = 0;
    for (; *szText && *szText != ' ' && *szText != '\t'; ++szText) {
        const int c = std::tolower(static_cast<unsigned char>(*szText));
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (!bDecimal && c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else
            return false;
        v = v * dBase + d;
        if (v > 0xFFFFFFFFull) return false;
        ++dDigits;
    }
    while (*szText == ' ' || *szText == '\t') ++szText;
    if (*szText || dDigits == 0) return false;
    *pdValue = std::uint32_t(v);
    return true;
}

namespace {
struct Usb_test_texts {
    const char *szTitle;
    const char *szFailure;
};
constexpr Usb_test_texts qUsb_test[] = {
    {"Testing USB Interface",
     "Is Tintwand on?\r\nIs USB cable connected?\r\n\r\n(Try turning Tintwand\r\n  power off and on.)"},
    {"Teste USB Schnittstelle",
     "Ist Tintwand an?\r\nIst das USB Kabel verbunden?\r\n\r\nVersuchen Sie Tintwand\r\nan- und abzuschalten."},
    {"Test en cours interface USB",
     "Tintwand est-il allum\xe9?\r\nLe c\xe2"
     "ble USB est-il branch\xe9?\r\n\r\n(Essayez d'\xe9teindre puis\r\n  de rallumer Tintwand.)"},
    {"Comprobando la interfaz USB",
     "\xbf"
     "Est\xe1 encendido Tintwand?\r\n\xbf"
     "Est\xe1 conectado el cable USB?\r\n\r\n(Pruebe a apagar y\r\n  encender Tintwand.)"},
    {"Testare interfaccia USB",
     "Tintwand \xe8 acceso?\r\nIl cavo USB \xe8 collegato?\r\n\r\n(Provare a spegnere e\r\n  riaccendere Tintwand.)"},
    {"A testar a interface de USB", "O Tintwand est\xe1 ligado?\r\nO cabo USB est\xe1 ligado?\r\n\r\n(Experimente "
                                    "desligar e\r\n  voltar a ligar o Tintwand.)"},
};
std::size_t dLanguage_index(std::uint32_t dLanguage)
{
    return dLanguage >= 1 && dLanguage <= 6 ? dLanguage - 1 : 0;
}
} // namespace

const char *szTW_usb_test_title(std::uint32_t dLanguage)
{
    return qUsb_test[dLanguage_index(dLanguage)].szTitle;
}

const char *szTW_usb_test_failure(std::uint32_t dLanguage)
{
    return qUsb_test[dLanguage_index(dLanguage)].szFailure;
}
