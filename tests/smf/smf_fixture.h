#pragma once
// Small SMF images built from hex in the tests, and a fixture with a fresh store and screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/platform/headless.h"
#include "screen/screen.h"
#include "smf/smf.h"
#include "store/measure.h"
#include "store/song.h"
#include "store/store.h"
#include "store/store_fixture.h"
#include "store/trkbuf.h"

using Bytes = std::vector<uint8_t>;

// Bytes of a hex string; blanks are ignored.
inline Bytes hex(const std::string& s) {
    Bytes out;
    int hi = -1;
    for (char c : s) {
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// A chunk with the given id around body.
inline Bytes chunk(const char* id, const Bytes& body) {
    Bytes out(id, id + 4);
    Bytes len = be32(static_cast<uint32_t>(body.size()));
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes mthd(uint16_t format, uint16_t ntrks, uint16_t division) {
    return chunk("MThd", {static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
                          static_cast<uint8_t>(ntrks >> 8), static_cast<uint8_t>(ntrks),
                          static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)});
}

inline Bytes mtrk(const std::string& events) {
    return chunk("MTrk", hex(events));
}

inline Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// A RIFF chunk: little-endian length, padded to an even length.
inline Bytes riff_chunk(const char* id, const Bytes& body) {
    Bytes out = cat({Bytes(id, id + 4), le32(static_cast<uint32_t>(body.size())), body});
    if (body.size() & 1) out.push_back(0);
    return out;
}

// A RIFF MIDI file (.rmi) of form `form` holding smf in its "data" chunk, after an odd-sized INFO list.
inline Bytes rmid(const Bytes& smf, const char* form = "RMID") {
    Bytes body =
        cat({Bytes(form, form + 4), riff_chunk("LIST", {'I', 'N', 'F', 'O', 'x'}), riff_chunk("data", smf)});
    return cat({Bytes{'R', 'I', 'F', 'F'}, le32(static_cast<uint32_t>(body.size())), body});
}

// A temporary path of this test process: tests run side by side in separate processes.
inline std::string temp_path(const std::string& name) {
    return ::testing::TempDir() + "zkt_smf_" + std::to_string(::getpid()) + "_" + name;
}

inline int load(const Bytes& file) {
    return smf_load_mem(file.data(), static_cast<uint32_t>(file.size()));
}

// Lines of the console window, trailing blanks cut.
inline std::string console_text() {
    std::string out;
    for (int y = 1; y <= 24; y++) {
        std::string row = hl_row(y);
        row.erase(row.find_last_not_of(' ') + 1);
        out += row + "\n";
    }
    return out;
}

class SmfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scr_headless();
        store_reset(4u << 20);
    }
};
