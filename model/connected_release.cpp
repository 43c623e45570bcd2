// The release of the connected handpiece: its identity record's Version field, which
// the link search sets. Conversions never read it: they take the release they convert
// for as an argument; these are for the callers that ask about the connected handpiece.
#include "model/catalogue.h"
#include "model/host_copies.h"
#include "model/version_table.h"

int iVersion_connected_row()
{
    return iVersion_row(gCOMM_version.snVersion); // bounded to the 26-byte field
}

bool bVersion_sizes()
{
    const int r = iVersion_connected_row();
    if (r < 0) return false;
    for (int c = 0; c < CATALOGUE_SLOTS; ++c) qdWindows_size[qiVersion_column_slot[c]] = qVersion_table[r].qdSize[c];
    return true;
}

bool bVersion_at_least(const char *pszRelease)
{
    return bRelease_at_least(gCOMM_version.snVersion, pszRelease);
}

bool bVersion_is(const char *pszRelease)
{
    return bRelease_is(gCOMM_version.snVersion, pszRelease);
}

void vVersion_set_connected(const char *pszVersion)
{
    vSn_set(gCOMM_version.snVersion, pszVersion ? pszVersion : "");
}
