// Splitting a format-0 track into a meta track, a SysEx track and one track per MIDI channel.
#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "smf_fixture.h"
#include "store/store.h"
#include "store/summary.h"

namespace {

struct SplitCase {
    const char* name;
    const char* events;              // the file's one track
    std::vector<const char*> tracks; // the song's tracks after the load
};

class Split : public SmfTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(Split, TracksAfterTheLoad) {
    const SplitCase& c = GetParam();
    ASSERT_EQ(load(cat({mthd(0, 1, 48), mtrk(c.events)})), SMF_OK);
    EXPECT_EQ(song.format, 1);
    ASSERT_EQ(song.ntrks, c.tracks.size());
    for (uint16_t t = 1; t <= song.ntrks; t++)
        EXPECT_EQ(track_bytes(t), hex(c.tracks[t - 1])) << "track " << t;
    EXPECT_EQ(trkbuf_find(song.ntrks + 1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Smf, Split,
    ::testing::Values(
        // Tempo, channels 1 and 10: the SysEx track and 14 channel tracks go, every track ends at 64.
        SplitCase{"tempo_and_two_channels",
                  "00 FF 51 03 07 A1 20  00 90 3C 40  00 99 24 64  30 80 3C 00  00 89 24 00  10 FF 2F 00",
                  {"00 FF 51 03 07 A1 20 40 FF 2F 00", "00 90 3C 40 30 80 3C 00 10 FF 2F 00",
                   "00 99 24 64 30 89 24 00 10 FF 2F 00"}},
        // The file's running status lasts across a meta event.
        SplitCase{"running_status_across_meta",
                  "00 90 3C 40  10 FF 01 01 41  10 3C 00  00 FF 2F 00",
                  {"10 FF 01 01 41 10 FF 2F 00", "00 90 3C 40 20 3C 00 00 FF 2F 00"}},
        // A channel prefix sends names and SysEx to its channel's track until the next channel message.
        SplitCase{"prefix_until_channel_message",
                  "00 FF 20 01 09  00 FF 03 04 44 72 75 6D  00 F0 01 F7  00 99 24 64  00 FF 03 02 58 58  "
                  "10 89 24 00  00 FF 2F 00",
                  {"00 FF 03 02 58 58 10 FF 2F 00",
                   "00 FF 20 01 09 00 FF 03 04 44 72 75 6D 00 F0 01 F7 00 99 24 64 10 89 24 00 00 FF 2F 00"}},
        // ... or until a tempo (and the other song-wide meta types).
        SplitCase{
            "prefix_until_tempo",
            "00 FF 20 01 09  00 FF 51 03 07 A1 20  00 FF 03 01 41  00 99 24 64  10 89 24 00  00 FF 2F 00",
            {"00 FF 51 03 07 A1 20 00 FF 03 01 41 10 FF 2F 00",
             "00 FF 20 01 09 00 99 24 64 10 89 24 00 00 FF 2F 00"}},
        // The first name under prefix channel 1 is the song's title and goes to track 1.
        SplitCase{"first_name_to_track_1",
                  "00 FF 20 01 00  00 FF 03 01 54  00 FF 03 01 50  00 90 3C 40  10 80 3C 00  00 FF 2F 00",
                  {"00 FF 03 01 54 10 FF 2F 00",
                   "00 FF 20 01 00 00 FF 03 01 50 00 90 3C 40 10 80 3C 00 00 FF 2F 00"}},
        // An empty meta track goes too; SysEx keeps its own track.
        SplitCase{"sysex_track",
                  "00 F0 05 7E 7F 09 01 F7  00 C1 05  00 FF 2F 00",
                  {"00 F0 05 7E 7F 09 01 F7 00 FF 2F 00", "00 C1 05 00 FF 2F 00"}},
        // Dropped events (system status, data without a status) keep their delta pending.
        SplitCase{"dropped_events_keep_time",
                  "10 F1 01  10 3C  10 90 3C 40  00 FF 2F 00",
                  {"30 90 3C 40 00 FF 2F 00"}},
        // Messages of one data byte, under running status too; a data byte of FEh is left out with
        // what follows it, as the track writer leaves out a data byte an event does not have.
        SplitCase{"one_data_byte_and_FEh_data",
                  "00 C0 05  00 90 3C FE  00 91 FE 40  10 C0 06  00 D1 20  00 30  00 FF 2F 00",
                  {"00 C0 05 00 90 3C 10 C0 06 00 FF 2F 00", "00 91 10 D1 20 00 30 00 FF 2F 00"}},
        // Nothing after the end-of-track event is read; a song of nothing has no tracks.
        SplitCase{"only_end_of_track", "00 FF 2F 00  00 90 3C 40", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmfTest, SplitSongSummaryAndLines) {
    ASSERT_EQ(load(cat({mthd(0, 1, 48),
                        mtrk("00 FF 51 03 07 A1 20 00 C0 05 00 99 24 64 10 89 24 00 00 FF 2F 00")})),
              SMF_OK);
    EXPECT_EQ(trk_chan_get(2), 1);
    EXPECT_EQ(trk_chan_get(3), 10);
    EXPECT_EQ(summary_program(2), 5);
    std::string text = console_text();
    EXPECT_THAT(text, ::testing::HasSubstr("Format = 0   Ntrks = 1   Division = 48\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("Block Size = 22\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("Track No = 18   Block Size =      4   Free = "));
    // A line for each of the 18 tracks, empty ones too, with the free space after its block: each
    // block and its 6-byte header taken from what was free before.
    uint32_t free = trkbuf_arena_size();
    size_t at = 0;
    for (unsigned t = 1; t <= 18; t++) {
        at = text.find("Track No = ", at);
        ASSERT_NE(at, std::string::npos) << t;
        unsigned no = 0;
        unsigned long size = 0, left = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "Track No = %u   Block Size = %lu   Free = %lu", &no, &size,
                              &left),
                  3);
        EXPECT_EQ(no, t);
        free -= 6 + static_cast<uint32_t>(size);
        EXPECT_EQ(left, free) << "track " << t;
        at++;
    }
    // What is left free once the empty tracks are gone: the kept blocks alone are taken.
    uint32_t kept = 0;
    for (uint16_t t = 1; t <= song.ntrks; t++)
        kept += 6 + trkbuf_getlen(t);
    EXPECT_EQ(song.ntrks, 3);
    EXPECT_EQ(free_bytes, trkbuf_arena_size() - kept);
    // The message windows are gone again: the rows under them show the console lines.
    EXPECT_EQ(text.find("Now data"), std::string::npos);
}

// A meta or SysEx event of exactly 512 bytes still fits the event buffer.
TEST_F(SmfTest, SplitTakesEventsOf512Bytes) {
    Bytes meta = cat({hex("00 FF 01 84 00"), Bytes(512, 0x41)});
    Bytes sysex = cat({hex("00 F0 84 00"), Bytes(511, 0x10), hex("F7")});
    ASSERT_EQ(load(cat({mthd(0, 1, 48), chunk("MTrk", cat({meta, sysex, hex("00 FF 2F 00")}))})), SMF_OK);
    EXPECT_EQ(track_bytes(1), cat({meta, hex("00 FF 2F 00")}));
    EXPECT_EQ(track_bytes(2), cat({sysex, hex("00 FF 2F 00")}));
}

Bytes vlq(uint32_t v) {
    Bytes out{static_cast<uint8_t>(v & 0x7F)};
    while ((v >>= 7) != 0)
        out.insert(out.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    return out;
}

Bytes saved_song() {
    Bytes out(smf_save_size());
    uint32_t len = 0;
    EXPECT_EQ(smf_save_mem(out.data(), static_cast<uint32_t>(out.size()), &len), SMF_OK);
    return out;
}

class SplitLong : public SmfTest, public ::testing::WithParamInterface<uint32_t> {};

// Set-up blocks and bulk dumps of any length go to their tracks byte for byte, from a memory image and
// from a file, and come back the same from the saved song.
TEST_P(SplitLong, EventsKeepEveryByte) {
    Bytes text(2000, 'T');
    text[0] = 0x82; // a Shift-JIS text, as the PC-98 songs have
    text[1] = 0xA0;
    Bytes data(GetParam(), 0);
    for (uint32_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i % 127);
    data.back() = 0xF7;
    Bytes meta = cat({hex("00 FF 01"), vlq(2000), text});
    Bytes sysex = cat({hex("00 F0"), vlq(GetParam()), data});
    Bytes file =
        cat({mthd(0, 1, 480), chunk("MTrk", cat({meta, sysex, hex("00 90 3C 40 60 80 3C 00 00 FF 2F 00")}))});
    std::vector<Bytes> want = {cat({meta, hex("60 FF 2F 00")}), cat({sysex, hex("60 FF 2F 00")}),
                               hex("00 90 3C 40 60 80 3C 00 00 FF 2F 00")};
    std::string path = temp_path("long.mid");
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    for (int from_file = 0; from_file < 2; from_file++) {
        ASSERT_EQ(from_file ? smf_load(path.c_str()) : load(file), SMF_OK) << from_file;
        ASSERT_EQ(song.ntrks, 3);
        for (uint16_t t = 1; t <= 3; t++)
            EXPECT_EQ(track_bytes(t), want[t - 1]) << "track " << t << (from_file ? " from the file" : "");
    }
    ASSERT_EQ(load(saved_song()), SMF_OK);
    for (uint16_t t = 1; t <= 3; t++)
        EXPECT_EQ(track_bytes(t), want[t - 1]) << "track " << t << " saved and loaded again";
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Smf, SplitLong, ::testing::Values(600, 10000, 100000));

// Long runs of channel messages, with and without their status bytes, now and then a text between
// them, from a file read in blocks, one channel taking half of them: each channel's track holds its
// channel's messages at their times, each delta as short as it can be and each status left out where
// it is the track's running status.
TEST_F(SmfTest, SplitChannelTracksHoldEachChannelsMessages) {
    std::mt19937 rng(5);
    Bytes body, want[16], meta;
    uint64_t time = 0, last[16] = {}, last_meta = 0;
    uint8_t run = 0, track_run[16] = {}, ch = 0;
    for (int i = 0; i < 60000; i++) {
        uint32_t delta = rng() % 8 == 0 ? rng() % 3000 : rng() % 40;
        time += delta;
        if (rng() % 500 == 0) {
            Bytes text = cat({vlq(delta), hex("FF 01 02 41 42")});
            body.insert(body.end(), text.begin(), text.end());
            Bytes put = cat({vlq(static_cast<uint32_t>(time - last_meta)), hex("FF 01 02 41 42")});
            meta.insert(meta.end(), put.begin(), put.end());
            last_meta = time;
            continue;
        }
        if (rng() % 5 == 0) ch = rng() % 2 ? 0 : static_cast<uint8_t>(rng() % 16);
        static const uint8_t kinds[] = {0x90, 0x90, 0x80, 0xB0, 0xE0, 0xC0, 0xD0};
        uint8_t status = rng() % 4 == 0 || (run & 0x0F) != ch ? kinds[rng() % 7] | ch : run;
        bool two = (status & 0xE0) != 0xC0;
        Bytes data = {static_cast<uint8_t>(rng() % 128)};
        if (two) data.push_back(static_cast<uint8_t>(rng() % 128));
        Bytes event = vlq(delta);
        if (status != run || rng() % 2) event.push_back(status);
        run = status;
        event.insert(event.end(), data.begin(), data.end());
        body.insert(body.end(), event.begin(), event.end());
        Bytes& w = want[ch];
        Bytes d = vlq(static_cast<uint32_t>(time - last[ch]));
        w.insert(w.end(), d.begin(), d.end());
        if (status != track_run[ch]) w.push_back(status);
        track_run[ch] = status;
        w.insert(w.end(), data.begin(), data.end());
        last[ch] = time;
    }
    body.insert(body.end(), {0x05, 0xFF, 0x2F, 0x00});
    time += 5;
    Bytes file = cat({mthd(0, 1, 480), chunk("MTrk", body)});
    std::string path = temp_path("runs.mid");
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    ASSERT_GT(file.size(), 3u << 16); // several of the loader's blocks
    ASSERT_EQ(smf_load(path.c_str()), SMF_OK);
    std::remove(path.c_str());
    ASSERT_EQ(song.ntrks, 17); // the texts' track, no SysEx track, 16 channels
    EXPECT_EQ(track_bytes(1), cat({meta, vlq(static_cast<uint32_t>(time - last_meta)), hex("FF 2F 00")}));
    for (uint16_t c = 0; c < 16; c++)
        EXPECT_EQ(track_bytes(c + 2),
                  cat({want[c], vlq(static_cast<uint32_t>(time - last[c])), hex("FF 2F 00")}))
            << "channel " << c + 1;
}

TEST_F(SmfTest, SplitThatDoesNotFitIsOutOfMemory) {
    store_reset(80000); // an arena of about 46000 bytes
    Bytes events;
    for (int i = 0; i < 20000; i++)
        events.insert(events.end(), {0x00, 0x90, 0x3C, 0x40});
    EXPECT_EQ(load(cat({mthd(0, 1, 48), chunk("MTrk", cat({events, hex("00 FF 2F 00")}))})), SMF_NO_MEMORY);
    EXPECT_EQ(song.ntrks, 0); // not the tracks allocated before the one that did not fit
    // The lines of the tracks that fitted (meta and SysEx, their end alone) come before the message.
    std::string text = console_text();
    EXPECT_NE(text.find("Track No =  2   Block Size =      4"), std::string::npos);
    EXPECT_EQ(text.find("Track No =  3"), std::string::npos);
    EXPECT_EQ(trkbuf_find(1), nullptr);
}

} // namespace
