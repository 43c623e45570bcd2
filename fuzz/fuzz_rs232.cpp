// The serial packet receiver and the transfer check: the first input byte chooses the
// expected code and whether the caller read it, the next two the room; the rest is fed
// in pieces whose sizes come from the input too. The receiver must end in a defined
// state, never write past its room, and a packet it takes must match its own header.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "link/rs232_proto.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4) return 0;
    const std::uint8_t code = data[0];
    const bool code_read = (data[1] & 1) != 0;
    const std::size_t room = (std::size_t(data[2]) << 8 | data[3]) % 1024;
    data += 4;
    size -= 4;

    // A guard zone behind the room shows any write past it.
    std::vector<std::uint8_t> buffer(room + 64, 0xA5);
    RS232_rx rx;
    vRS232_rx_start(&rx, code, code_read, buffer.data(), room);
    RS232_transfer transfer;
    vRS232_transfer_start(&transfer, static_cast<std::uint32_t>(room));

    std::size_t at = 0;
    while (at < size) {
        const std::size_t piece = 1 + data[at] % 17;
        const std::size_t n = piece < size - at ? piece : size - at;
        std::size_t used = 0;
        const RS232_rx_result r = iRS232_rx_feed(&rx, data + at, n, &used);
        if (used > n) std::abort();
        at += used ? used : n;
        if (r == RS232_RX_DONE) {
            if (rx.nData != rx.header.wLength || rx.nData > room) std::abort();
            iRS232_transfer_packet(&transfer, rx.header);
            dRS232_transfer_room(&transfer);
            vRS232_rx_start(&rx, code, false, buffer.data(), room);
        } else if (r == RS232_RX_FAILED) {
            if (rx.byNack < 200 || rx.byNack > 210) std::abort();
            vRS232_rx_start(&rx, code, false, buffer.data(), room);
        } else if (r != RS232_RX_HEADER && r != RS232_RX_DATA) {
            std::abort();
        }
        dRS232_rx_wanted(&rx);
    }
    for (std::size_t i = room; i < buffer.size(); ++i)
        if (buffer[i] != 0xA5) std::abort();
    return 0;
}
