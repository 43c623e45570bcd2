#include "shade/shade_match.h"

#include <cstdio>
#include <cstring>

const char qsnShade_names[SHADE_NAME_ENTRIES][26] = {
    "Tooth", "TAB", "Ceramic Verify", "Ceramic Meas", "Heritage", "TriadHeritage Block", "Triad Block", ""};

const char *szShade_material(uint32_t iMaterial)
{
    return iMaterial < static_cast<uint32_t>(SHADE_TABLES) ? qsnShade_names[iMaterial] : nullptr;
}

int iShade_system_shades(int iSystem)
{
    if (iSystem == SHADE_SYSTEM_HERITAGE) return HERITAGE_SHADES;
    if (iSystem == SHADE_SYSTEM_TRIAD) return TRIAD_SHADES;
    return 0;
}

const char *szShade_name(int iSystem, uint32_t iShade)
{
    if (iShade >= static_cast<uint32_t>(iShade_system_shades(iSystem))) return nullptr;
    return iSystem == SHADE_SYSTEM_HERITAGE ? qsnHeritage[iShade] : qsnTriad[iShade];
}

bool bShade_parm_ignored(const TUVO_SHADE &t, int iParm)
{
    return iParm >= 0 && iParm < COLOUR_PARMS && (t.qwParm_type[iParm] & 1) != 0;
}

const char *szShade_fail_text(uint32_t tMethod)
{
    switch ((tMethod >> 8) & 0xFF) {
    case 1: return "Fail Must Match";
    case 2: return "Fail Max DeltaE";
    case 3: return "Fail DeltaE High, others lower";
    default: return nullptr;
    }
}

const char *szShade_pass_text(uint32_t tMethod)
{
    if (szShade_fail_text(tMethod)) return nullptr;
    switch (tMethod & 0xFF) {
    case 1: return "One Hit";
    case 2: return "WtSum < Min";
    case 3: return "WtUncom < Min";
    case 4: return "NormWtSum Lower";
    case 5: return "NormWtUncom Lower";
    case 6: return "NormWtSum Only";
    case 7: return "NormWtUncom Only";
    default: return nullptr;
    }
}

const char *szShade_result_text(uint32_t tMethod)
{
    const char *sz = szShade_fail_text(tMethod);
    return sz ? sz : szShade_pass_text(tMethod);
}

const char *szShade_lch_flag_text(uint32_t tFlag)
{
    switch (tFlag) {
    case SHADE_LCH_ONE_HIT: return "one hit";
    case SHADE_LCH_MULTI_HIT: return "multi hit";
    case SHADE_LCH_LOWEST_DELTAE: return "lowest DeltaE";
    case SHADE_LCH_CLOSEST_CENTRE: return "closest to centre";
    case SHADE_LCH_SHORTEST_EDGE: return "shortest distance to edge";
    case SHADE_LCH_INTERPOLATE: return "interpolate";
    default: return nullptr;
    }
}

int iShade_lch_flags_text(uint32_t tMethod, char *szOut, size_t cap)
{
    if (!szOut || cap == 0) return 0;
    szOut[0] = 0;
    int n = 0;
    size_t used = 0;
    for (uint32_t bit = 0x10000; bit <= 0x400000; bit <<= 1) {
        const char *sz = (tMethod & bit) ? szShade_lch_flag_text(bit) : nullptr;
        if (!sz) continue;
        const int w = std::snprintf(szOut + used, cap - used, "%s%s", n ? ", " : "", sz);
        if (w < 0 || static_cast<size_t>(w) >= cap - used) {
            szOut[used] = 0; // a name that does not fit is left out whole
            break;
        }
        used += static_cast<size_t>(w);
        ++n;
    }
    return n;
}

const char *szShade_fit_text(uint32_t iFit)
{
    switch (iFit) {
    case 1: return "Low";
    case 2: return "OK";
    case 3: return "High";
    default: return nullptr;
    }
}

const char *szShade_lch_fit_text(uint32_t iFit)
{
    return iFit == 5 ? "Border" : szShade_fit_text(iFit);
}

const char *szShade_lch_status_text(uint32_t iStatus)
{
    if (iStatus == SHADE_LCH_INSIDE) return "OK";
    if (iStatus == SHADE_LCH_BORDER) return "Border";
    return "Outside";
}
