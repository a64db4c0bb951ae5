// Loading format-1 and format-2 files, and every way a file can be broken.
#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "smf_fixture.h"
#include "store/summary.h"
#include "store/store.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char* const T1 = "00 FF 03 03 41 42 43 00 FF 51 03 07 A1 20 00 FF 2F 00";
const char* const T2 = "00 C0 05 00 90 3C 40 60 3C 00 00 FF 2F 00";

Bytes two_tracks(uint16_t format = 1) {
    return cat({mthd(format, 2, 96), mtrk(T1), mtrk(T2)});
}

// What a load left: its result and the song as saved.
struct Loaded {
    int result;
    Bytes image;
    bool operator==(const Loaded&) const = default;
};

Loaded saved(int result) {
    Bytes image(smf_save_size());
    uint32_t len = 0;
    smf_save_mem(image.data(), static_cast<uint32_t>(image.size()), &len);
    image.resize(len);
    return {result, image};
}

// The same bytes loaded from memory and from a file, each into a fresh store.
Loaded from_memory(const Bytes& file) {
    store_reset(4u << 20);
    return saved(load(file));
}

Loaded from_file(const Bytes& file) {
    store_reset(4u << 20);
    std::string path = temp_path("as_file.mid");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    int r = smf_load(path.c_str());
    std::remove(path.c_str());
    return saved(r);
}

struct GoodCase {
    const char* name;
    Bytes file;
    uint16_t format, ntrks;
};

class LoadGood : public SmfTest, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(LoadGood, TracksKeepTheFileBytes) {
    const GoodCase& c = GetParam();
    ASSERT_EQ(load(c.file), SMF_OK);
    EXPECT_EQ(song.format, c.format);
    EXPECT_EQ(song.ntrks, c.ntrks);
    EXPECT_EQ(song.division, 96);
    EXPECT_EQ(track_bytes(1), hex(T1));
    EXPECT_EQ(track_bytes(2), hex(T2));
    EXPECT_EQ(trk_chan_get(2), 1);
    EXPECT_EQ(from_file(c.file), from_memory(c.file));
}

const Bytes long_header = cat({hex("4D546864 0000000A 0001 0002 0060 DEADBEEF"), mtrk(T1), mtrk(T2)});

INSTANTIATE_TEST_SUITE_P(
    Smf, LoadGood,
    ::testing::Values(GoodCase{"format1", two_tracks(), 1, 2}, GoodCase{"format2", two_tracks(2), 2, 2},
                      GoodCase{"mac_header", cat({Bytes(128, 0), two_tracks()}), 1, 2},
                      GoodCase{
                          "foreign_chunks",
                          cat({chunk("MFOO", Bytes(40000, 0x4D)), mthd(1, 2, 96),
                               chunk("XFIH", Bytes(33000, 0xFF)), mtrk(T1), chunk("junk", {}), mtrk(T2)}),
                          1, 2},
                      GoodCase{"long_header_chunk", long_header, 1, 2},
                      GoodCase{"riff_midi", rmid(two_tracks()), 1, 2},
                      GoodCase{"riff_midi_mac_header", rmid(cat({Bytes(128, 0), two_tracks()})), 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    Bytes file;
    int result;
};

class LoadBad : public SmfTest, public ::testing::WithParamInterface<BadCase> {};

// Every broken file fails with its result and allocates nothing beyond what the file holds.
TEST_P(LoadBad, FailsWithoutReadingPastTheData) {
    const BadCase& c = GetParam();
    // The image is an allocation of its exact size, so a read past it is caught by ASan.
    std::vector<uint8_t> exact(c.file);
    EXPECT_EQ(smf_load_mem(exact.data(), static_cast<uint32_t>(exact.size())), c.result);
    EXPECT_GE(free_bytes, trkbuf_arena_size() - 1024);
    // A format-0 file that fails leaves no tracks, rather than the 18 of the split shown as deleted.
    if (std::string(c.name).rfind("f0_", 0) == 0) {
        EXPECT_EQ(song.format, 1);
        EXPECT_EQ(song.ntrks, 0);
        EXPECT_EQ(trkbuf_find(1), nullptr);
    }
    EXPECT_EQ(from_file(c.file), from_memory(c.file));
}

const Bytes f0 = mthd(0, 1, 48);
const Bytes riff = rmid(two_tracks());
// A RIFF MIDI file whose "data" chunk claims more than the RIFF chunk, which itself fits the file.
Bytes data_past_riff() {
    Bytes f = riff;
    f[4] -= 2;
    return f;
}
// A length of 65541, whose low 16 bits would read as 5, in a file far shorter.
const Bytes meta65541 = cat({f0, mtrk("00 FF 01 84 80 05 41 42 43 44 45 00 FF 2F 00")});
// A SysEx length of 0FFFFFFFh in a file of a few bytes: nothing may be taken for it.
const Bytes sysex_huge = cat({f0, mtrk("00 F0 FF FF FF 7F 01 02 F7 00 FF 2F 00")});

INSTANTIATE_TEST_SUITE_P(
    Smf, LoadBad,
    ::testing::Values(
        BadCase{"empty", {}, SMF_IRREGULAR}, BadCase{"short_mac_header", hex("00 01 02"), SMF_IRREGULAR},
        BadCase{"no_header_chunk", chunk("MTrk", hex("00 FF 2F 00")), SMF_IRREGULAR},
        BadCase{"header_length_0", hex("4D546864 00000000 0001 0001 0060"), SMF_IRREGULAR},
        BadCase{"header_cut", hex("4D546864 00000006 0001 00"), SMF_IRREGULAR},
        BadCase{"header_extra_cut", hex("4D546864 00000010 0001 0001 0060 00"), SMF_IRREGULAR},
        BadCase{"id_with_ff", cat({hex("4DFF6864 00000006"), mthd(1, 1, 96)}), SMF_IRREGULAR},
        BadCase{"foreign_chunk_past_end", cat({hex("4D414141 00100000 00"), mthd(1, 1, 96)}), SMF_IRREGULAR},
        BadCase{"too_few_tracks", cat({mthd(1, 3, 96), mtrk(T1), mtrk(T2)}), SMF_IRREGULAR},
        BadCase{"track_length_0", cat({mthd(1, 1, 96), chunk("MTrk", {})}), SMF_IRREGULAR},
        BadCase{"track_past_end", cat({mthd(1, 1, 96), hex("4D54726B 00000064 00 FF 2F 00")}), SMF_IRREGULAR},
        BadCase{"track_near_4gib", cat({mthd(1, 1, 96), hex("4D54726B FFFFFFF0 00 FF 2F 00")}),
                SMF_IRREGULAR},
        BadCase{"track_length_cut", cat({mthd(1, 1, 96), hex("4D54726B 0000")}), SMF_IRREGULAR},
        BadCase{"f0_no_track", f0, SMF_IRREGULAR},
        BadCase{"f0_no_end_of_track", cat({f0, mtrk("00 90 3C 40 10 80 3C 00")}), SMF_IRREGULAR},
        BadCase{"f0_cut_in_vlq", cat({f0, mtrk("00 90 3C 40 81")}), SMF_IRREGULAR},
        BadCase{"f0_cut_in_message", cat({f0, mtrk("00 90 3C")}), SMF_IRREGULAR},
        BadCase{"f0_cut_in_meta", cat({f0, mtrk("00 FF 03 05 41 42")}), SMF_IRREGULAR},
        BadCase{"f0_cut_in_meta_length", cat({f0, mtrk("00 FF 03 85")}), SMF_IRREGULAR},
        BadCase{"f0_cut_in_sysex", cat({f0, mtrk("00 F0 05 7E 7F")}), SMF_IRREGULAR},
        // Meta types of 80h and more, and deltas that no track can hold (the end of track of the
        // channels that stay silent would come 2 x 0FFFFFFFh ticks after the start).
        BadCase{"f0_meta_type_90", cat({f0, mtrk("00 FF 90 01 00 00 FF 2F 00")}), SMF_IRREGULAR},
        BadCase{"f0_song_too_long", cat({f0, mtrk("FF FF FF 7F 90 3C 40 FF FF FF 7F 80 3C 00 00 FF 2F 00")}),
                SMF_IRREGULAR},
        BadCase{"f0_meta_65541", meta65541, SMF_IRREGULAR},
        BadCase{"f0_sysex_huge", sysex_huge, SMF_IRREGULAR},
        BadCase{"riff_cut", Bytes(riff.begin(), riff.end() - 10), SMF_IRREGULAR},
        BadCase{"riff_data_past_riff", data_past_riff(), SMF_IRREGULAR},
        BadCase{"riff_cut_in_header", Bytes(riff.begin(), riff.begin() + 10), SMF_IRREGULAR},
        BadCase{"riff_not_midi", rmid(two_tracks(), "WAVE"), SMF_IRREGULAR},
        BadCase{"riff_without_data",
                cat({hex("52494646 0C000000"), Bytes{'R', 'M', 'I', 'D'}, riff_chunk("LIST", {0, 0})}),
                SMF_IRREGULAR},
        // The SMF inside ends with the "data" chunk, not with the file.
        BadCase{"riff_track_past_data",
                cat({rmid(cat({mthd(1, 1, 96), hex("4D54726B 00000008 00 FF 2F 00")})), Bytes(8, 0)}),
                SMF_IRREGULAR}),
    [](const auto& info) { return std::string(info.param.name); });

// A file is read in blocks: tracks, long events and cuts that straddle a block's end load from a file
// as they do from memory, and so does every file of the fuzzer's corpus.
TEST_F(SmfTest, FilesLoadAsTheirBytesInMemory) {
    std::string notes;
    for (int i = 0; i < 6000; i++)
        notes += "10 9" + std::string(1, "0129"[i % 4]) + " 3C 40 ";
    const std::string sysex = "00 F0 83 E0 00 " + std::string(2 * 61440, '7') + " 00 FF 2F 00";
    std::vector<Bytes> files = {cat({mthd(0, 1, 96), mtrk(notes + sysex)}),
                                cat({mthd(1, 2, 96), mtrk(notes + "00 FF 2F 00"), mtrk(notes + sysex)})};
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(ZKT_SOURCE_DIR) + "/fuzz/corpus/smf_load")) {
        std::ifstream in(e.path(), std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const Bytes& f : files) {
        SCOPED_TRACE(f.size());
        EXPECT_EQ(from_file(f), from_memory(f));
        for (size_t cut : {size_t{65536 - 1}, size_t{65536 + 3}, size_t{2 * 65536}, f.size() - 1})
            if (cut < f.size()) {
                Bytes part(f.begin(), f.begin() + static_cast<long>(cut));
                EXPECT_EQ(from_file(part), from_memory(part));
            }
    }
    EXPECT_EQ(from_memory(files[0]).result, SMF_OK);
    EXPECT_EQ(from_memory(files[1]).result, SMF_OK);
}

// A song from a RIFF MIDI file is marked, as Save tells that it writes a plain file; every load that
// reads a header sets the mark anew.
TEST_F(SmfTest, RiffSongIsMarked) {
    ASSERT_EQ(load(rmid(two_tracks())), SMF_OK);
    EXPECT_EQ(smf_from_riff(), 1);
    EXPECT_EQ(load(rmid(two_tracks(), "WAVE")), SMF_IRREGULAR);
    EXPECT_EQ(smf_from_riff(), 1); // the song is still the RIFF file's
    ASSERT_EQ(load(two_tracks()), SMF_OK);
    EXPECT_EQ(smf_from_riff(), 0);
}

TEST_F(SmfTest, EveryTrackOfTheFileIsLoaded) {
    Bytes file = mthd(1, 25, 96);
    for (int t = 1; t <= 25; t++)
        file = cat({file, mtrk("00 C0 " + std::to_string(t % 10) + "0 00 FF 2F 00")});
    ASSERT_EQ(load(file), SMF_OK);
    EXPECT_EQ(song.ntrks, 25);
    EXPECT_EQ(track_bytes(20), hex("00 C0 00 00 FF 2F 00"));
    EXPECT_EQ(track_bytes(25), hex("00 C0 50 00 FF 2F 00"));
    EXPECT_EQ(summary_program(25), 0x50);
    EXPECT_EQ(trk_chan_get(25), 1);
    EXPECT_THAT(console_text(), Not(HasSubstr("Max track over")));
}

// Tracks beyond what the store holds end the load with "out of memory", the tracks before kept.
TEST_F(SmfTest, TracksBeyondTheStoreAreOutOfMemory) {
    store_reset(64u << 10);
    const Bytes body = hex("00 90 3C 40 60 80 3C 00 00 FF 2F 00");
    const uint32_t fit = (trkbuf_arena_size() - 6) / (6 + body.size());
    Bytes file = mthd(1, static_cast<uint16_t>(fit + 1), 96);
    const Bytes track = chunk("MTrk", body);
    for (uint32_t t = 0; t <= fit; t++)
        file.insert(file.end(), track.begin(), track.end());
    EXPECT_EQ(load(file), SMF_NO_MEMORY);
    EXPECT_EQ(track_bytes(static_cast<uint16_t>(fit)), body);
    EXPECT_EQ(trkbuf_find(static_cast<uint16_t>(fit + 1)), nullptr);
}

TEST_F(SmfTest, TooFewTracksKeepsWhatWasLoaded) {
    EXPECT_EQ(load(cat({mthd(1, 3, 96), mtrk(T1), mtrk(T2)})), SMF_IRREGULAR);
    EXPECT_EQ(song.ntrks, 3);
    EXPECT_EQ(track_bytes(2), hex(T2));
    EXPECT_EQ(trkbuf_find(3), nullptr);
}

TEST_F(SmfTest, FailureBeforeTheHeaderLeavesTheSong) {
    ASSERT_EQ(load(two_tracks()), SMF_OK);
    EXPECT_EQ(load(rmid(two_tracks(), "WAVE")), SMF_IRREGULAR);
    EXPECT_EQ(load(hex("4D546864 00000006 0000 00")), SMF_IRREGULAR);
    EXPECT_EQ(load(chunk("XXXX", Bytes(10, 0))), SMF_IRREGULAR);
    EXPECT_EQ(song.ntrks, 2);
    EXPECT_EQ(track_bytes(2), hex(T2));
}

TEST_F(SmfTest, TrackThatDoesNotFitIsOutOfMemory) {
    store_reset(200000); // an arena of about 116000 bytes
    Bytes big(150000, 0);
    EXPECT_EQ(load(cat({mthd(1, 2, 96), mtrk(T1), chunk("MTrk", big)})), SMF_NO_MEMORY);
    EXPECT_EQ(track_bytes(1), hex(T1));
}

TEST_F(SmfTest, LoaderLines) {
    ASSERT_EQ(load(cat({Bytes(128, 0), two_tracks()})), SMF_OK);
    std::string text = console_text();
    EXPECT_THAT(text, HasSubstr("MAC OS HEADER\n\n"));
    EXPECT_THAT(text, HasSubstr("Format = 1   Ntrks = 2   Division = 96\n"));
    char line[100];
    std::snprintf(line, sizeof line, "Track No =  2   Block Size =     14   Free = %6lu\n",
                  static_cast<unsigned long>(free_bytes));
    EXPECT_THAT(text, HasSubstr(line));
}

// The file path API: open errors, the file-name line and the result message.
TEST_F(SmfTest, LoadMsgFromFiles) {
    std::string good = temp_path("good.mid"), bad = temp_path("bad.mid");
    Bytes file = two_tracks();
    std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    std::ofstream(bad, std::ios::binary) << "MThd";
    EXPECT_EQ(smf_load_msg(good.c_str()), SMF_OK);
    EXPECT_EQ(track_bytes(2), hex(T2));
    EXPECT_EQ(smf_load_msg(bad.c_str()), SMF_IRREGULAR);
    EXPECT_EQ(smf_load_msg(temp_path("no_such.mid").c_str()), SMF_NOT_FOUND);
    std::string text = console_text();
    EXPECT_THAT(text, HasSubstr("File Name:" + good + "\n"));
    EXPECT_THAT(text, HasSubstr("irregular format\n"));
    // A UTF-8 name is printed in Shift-JIS, as the screen shows names.
    smf_load_msg(temp_path("\xe6\x9b\xb2.mid").c_str());
    EXPECT_THAT(console_text(), HasSubstr("\x8b\xc8.mid\n"));
    EXPECT_THAT(text, HasSubstr("file not found: No such file or directory\n"));
    std::remove(good.c_str());
    std::remove(bad.c_str());
}

// After a load the channel table and the measure map follow the new song.
TEST_F(SmfTest, LoadRefreshesChannelsAndMeasures) {
    Bytes file =
        cat({mthd(1, 2, 96), mtrk("00 FF 58 04 03 02 18 08 00 FF 2F 00"), mtrk("00 9A 24 40 00 FF 2F 00")});
    trk_chan_set(5, 7);
    ASSERT_EQ(load(file), SMF_OK);
    EXPECT_EQ(trk_chan_get(1), 1);
    EXPECT_EQ(trk_chan_get(2), 11);
    EXPECT_EQ(trk_chan_get(5), 7); // beyond ntrks: untouched
    MeasPos p;
    meas_pos(288 + 96 + 5, &p);
    EXPECT_EQ(p.meas, 2);
    EXPECT_EQ(p.beat, 2);
    EXPECT_EQ(p.tick, 5);
}

// Division 0 and a signature of 0 ticks per measure load and give positions without dividing by zero.
TEST_F(SmfTest, DegenerateTimingLoads) {
    ASSERT_EQ(load(cat({mthd(1, 1, 0), mtrk("00 FF 58 04 03 02 18 08 10 FF 2F 00")})), SMF_OK);
    MeasPos p;
    meas_pos(100, &p);
    ASSERT_EQ(load(cat({mthd(1, 1, 96), mtrk("00 FF 58 04 00 02 18 08 10 FF 2F 00")})), SMF_OK);
    meas_pos(100, &p);
    ASSERT_EQ(load(cat({mthd(1, 1, 96), mtrk("00 FF 58 04 04 14 18 08 10 FF 2F 00")})), SMF_OK);
    meas_pos(100, &p);
}

} // namespace
