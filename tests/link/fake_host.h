// A fake handpiece for the command set: it keeps a command block, records every
// block the PC writes and every pause, and answers reads with its block.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "link/host_core.h"
#include "link/seat.h"

struct Fake_host {
    std::uint32_t kind = HOST_TWII_USB;
    bool usb_open = true;
    bool rs232_open = false;
    bool link_up = true;
    std::uint32_t block_address = 0x00FF3000;
    Host_words hp{}; // the handpiece's block as it reads back
    bool write_ok = true;
    int read_result = iHOST_READ_OK; // what the next reads answer
    std::vector<Host_words> written; // blocks as the handpiece received them
    std::vector<std::string> events; // "W", "R", "wait N", "packet N", ...
    std::uint32_t ticks = 1000;
    std::uint32_t settings_samples = 0;
    std::uint32_t live_time = 0;
    bool live_ok = true;
    bool results_ok = true;
    int results_fetches = 0;
    std::uint16_t ps[5] = {};
    int ps_writes = 0;
    int ps_reads = 0;
    int ask_answer = iHOST_CANCEL;
    std::vector<std::string> questions;
    int closes = 0;
    std::vector<std::uint32_t> packets;
    int packet_code = -1;
    std::uint8_t packet_data[10] = {};
    std::uint32_t usb_delay_seen = 0;
    std::string text_written;
    std::uint32_t text_xyf[3] = {};
    std::uint32_t verify_guide = 99;
    std::string verify_name;
    std::vector<std::uint32_t> resets;
    // Handpiece behaviour after a block arrives (the default does nothing).
    std::function<void(Fake_host &, const Host_words &)> on_write;
    std::function<void(Fake_host &)> on_read;

    HOST_io io{};
    LINK_session session{};
    LINK_session *previous = nullptr; // the session in use before this fake

    Fake_host()
    {
        io.pCtx = this;
        io.iDevice = [](LINK_session &, void *c) { return self(c).kind; };
        io.bUSB_open = [](LINK_session &, void *c) { return self(c).usb_open; };
        io.bRS232_open = [](LINK_session &, void *c) { return self(c).rs232_open; };
        io.bLink_up = [](LINK_session &, void *c) { return self(c).link_up; };
        io.dBlock_address = [](LINK_session &, void *c) { return self(c).block_address; };
        io.bBlock_write = [](LINK_session &, void *c, const Host_words &w) {
            Fake_host &f = self(c);
            f.events.push_back("W");
            if (!f.write_ok) return false;
            f.written.push_back(w);
            if (f.on_write) f.on_write(f, w);
            return true;
        };
        io.iBlock_read = [](LINK_session &, void *c, Host_words &w) {
            Fake_host &f = self(c);
            f.events.push_back("R");
            if (f.on_read) f.on_read(f);
            if (f.read_result == iHOST_READ_OK) w = f.hp;
            if (f.read_result == iHOST_READ_UNCONVERTED) w = Host_words{};
            return f.read_result;
        };
        io.vWait = [](LINK_session &, void *c, std::uint32_t ms) {
            Fake_host &f = self(c);
            f.events.push_back("wait " + std::to_string(ms));
            f.ticks += ms;
        };
        io.dTicks = [](LINK_session &, void *c) { return self(c).ticks; };
        io.dSettings_samples = [](LINK_session &, void *c) { return self(c).settings_samples; };
        io.bLive_time = [](LINK_session &, void *c, std::uint32_t *t) {
            *t = self(c).live_time;
            return self(c).live_ok;
        };
        io.bResults_fetch = [](LINK_session &, void *c, std::uint32_t) {
            Fake_host &f = self(c);
            f.events.push_back("fetch");
            ++f.results_fetches;
            return f.results_ok;
        };
        io.qwPS = [](LINK_session &, void *c) { return self(c).ps; };
        io.bPS_write = [](LINK_session &, void *c) {
            self(c).events.push_back("ps write");
            ++self(c).ps_writes;
            return true;
        };
        io.bPS_read = [](LINK_session &, void *c) {
            ++self(c).ps_reads;
            return true;
        };
        io.bText_write = [](LINK_session &, void *c, std::uint32_t x, std::uint32_t y, std::uint32_t font,
                            const char *text) {
            Fake_host &f = self(c);
            f.events.push_back("text");
            f.text_written = text;
            f.text_xyf[0] = x;
            f.text_xyf[1] = y;
            f.text_xyf[2] = font;
            return true;
        };
        io.bVerify_write = [](LINK_session &, void *c, std::uint32_t guide, const char *name) {
            self(c).verify_guide = guide;
            self(c).verify_name = name;
            return true;
        };
        io.iShade_guide = [](LINK_session &, void *, const char *name) {
            if (std::strcmp(name, "A1") == 0) return 0;
            if (std::strcmp(name, "1M1") == 0) return 1;
            return -1;
        };
        io.bReset = [](LINK_session &, void *c, std::uint32_t kind) {
            self(c).resets.push_back(kind);
            return true;
        };
        io.bPacket = [](LINK_session &, void *c, std::uint32_t code, const std::uint8_t *, std::size_t) {
            self(c).packets.push_back(code);
            return true;
        };
        io.bPacket_display = [](LINK_session &, void *c, std::uint32_t code, const std::uint32_t *, const char *,
                                std::uint32_t) {
            self(c).packets.push_back(code);
            return true;
        };
        io.iPacket_receive = [](LINK_session &, void *c, std::uint8_t *d) {
            std::memcpy(d, self(c).packet_data, 10);
            return self(c).packet_code;
        };
        io.iAsk = [](LINK_session &, void *c, const char *text, const char *) {
            self(c).questions.push_back(text);
            return self(c).ask_answer;
        };
        io.vLink_close = [](LINK_session &, void *c) { ++self(c).closes; };
        io.vUSB_delay = [](LINK_session &, void *c, std::uint32_t ms) { self(c).usb_delay_seen = ms; };
        // A fresh command set memory for every fake, with the seat in force.
        session.Seat = Link_session().Seat;
        previous = pLink_session_use(&session);
        pHost_io_replace(&io);
    }
    ~Fake_host()
    {
        pHost_io_replace(nullptr);
        pLink_session_use(previous);
    }
    Fake_host(const Fake_host &) = delete;
    Fake_host &operator=(const Fake_host &) = delete;

    static Fake_host &self(void *c) { return *static_cast<Fake_host *>(c); }

    int count(const std::string &e) const
    {
        int n = 0;
        for (const auto &x : events) n += x == e;
        return n;
    }
};
