// The catalogue and identity decoders: a catalogue image (68 bytes, big-endian), an
// identity record (260 bytes) whose Version picks the layout, and a settings record
// of that layout converted into the PC's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/catalogue.h"
#include "model/twii_settings.h"
#include "model/version_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < sizeof(COMM_structure_table) + sizeof(COMM_version)) return 0;
    COMM_structure_table table;
    if (!bCatalogue_convert(&table, data)) return 0;
    for (int slot = -2; slot < 19; ++slot) {
        const std::uint32_t d = dCatalogue_slot(table, slot);
        bCatalogue_version_address_ok(1, d);
        bCatalogue_version_address_ok(4, d);
    }
    data += sizeof table;
    size -= sizeof table;

    COMM_version v;
    if (!bCOMM_version_convert(&v, data, 2, HP_identity{"", nullptr})) return 0;
    data += sizeof v;
    size -= sizeof v;
    char(*fields)[26] = &v.snName;
    for (int i = 0; i < 10; ++i) {
        char text[27];
        vSn_text(fields[i], text);
        if (std::strlen(text) != dSn_length(fields[i]) || dSn_length(fields[i]) > 26) std::abort();
    }
    char version[27];
    vSn_text(v.snVersion, version);
    iVersion_row(version);
    char serial[27];
    vSn_text(v.snSerial_number, serial);
    Windows_sizes sizes = {};
    if (bVersion_sizes(version, sizes)) {
        // The handpiece's settings record as the connected release lays it out.
        std::vector<std::uint8_t> hand(1024, 0);
        std::memcpy(hand.data(), data, size < hand.size() ? size : hand.size());
        TWII_settings s{};
        bTWII_settings_convert(&s, hand.data(), 2, HP_identity{version, serial});
        bTWII_settings_convert(hand.data(), &s, 1, HP_identity{version, serial});
    }
    return 0;
}
