// Saving the song and single tracks, to memory and to files.
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/path.h"
#include "dos/tmpdir.h"
#include "screen/screen.h"
#include "smf_fixture.h"
#include "store/division.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const char* const T1 = "00 FF 03 03 41 42 43 00 FF 51 03 07 A1 20 00 FF 2F 00";
const char* const T2 = "00 C0 05 00 90 3C 40 60 3C 00 00 FF 2F 00";

Bytes save() {
    Bytes out(smf_save_size());
    uint32_t len = 0;
    EXPECT_EQ(smf_save_mem(out.data(), static_cast<uint32_t>(out.size()), &len), SMF_OK);
    EXPECT_EQ(len, out.size());
    return out;
}

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST_F(SmfTest, EmptySongIsAHeaderAlone) {
    EXPECT_EQ(save(), hex("4D546864 00000006 0001 0000 0030"));
}

// Foreign chunks and a long header chunk are not written back; the tracks are, byte for byte.
TEST_F(SmfTest, Format1SavesItsTracksUnchanged) {
    Bytes body = cat({mtrk(T1), chunk("XFIH", Bytes(100, 7)), mtrk(T2)});
    ASSERT_EQ(load(cat({hex("4D546864 00000008 0002 0002 01E0 0000"), body})), SMF_OK);
    EXPECT_EQ(save(), cat({mthd(2, 2, 480), mtrk(T1), mtrk(T2)}));
}

TEST_F(SmfTest, Format0SavesAsFormat1WithItsSplitTracks) {
    ASSERT_EQ(load(cat({mthd(0, 1, 48), mtrk("00 FF 51 03 07 A1 20 00 90 3C 40 30 80 3C 00 00 FF 2F 00")})),
              SMF_OK);
    Bytes saved = save();
    EXPECT_EQ(saved, cat({mthd(1, 2, 48), mtrk("00 FF 51 03 07 A1 20 30 FF 2F 00"),
                          mtrk("00 90 3C 40 30 80 3C 00 00 FF 2F 00")}));
    ASSERT_EQ(load(saved), SMF_OK);
    EXPECT_EQ(save(), saved);
}

// A chunk of length 0 would make the saved song unloadable: the track goes out as an end of track.
TEST_F(SmfTest, TrackWithoutBlockSavesAsAnEndOfTrackAndLoadsAgain) {
    ASSERT_EQ(load(cat({mthd(1, 2, 96), mtrk(T1), mtrk(T2)})), SMF_OK);
    trkbuf_delete(2);
    Bytes saved = save();
    EXPECT_EQ(saved, cat({mthd(1, 2, 96), mtrk(T1), mtrk("00 FF 2F 00")}));
    EXPECT_EQ(smf_save_size(), saved.size());
    EXPECT_THAT(console_text(), Not(HasSubstr("getlen error")));
    EXPECT_EQ(load(saved), SMF_OK);
    EXPECT_EQ(song.ntrks, 2);
}

TEST_F(SmfTest, TrackLongerThan64KBIsWrittenWhole) {
    Bytes events;
    for (int i = 0; i < 30000; i++)
        events.insert(events.end(), {0x00, 0x90, 0x3C, 0x40});
    Bytes file = cat({mthd(1, 1, 96), chunk("MTrk", cat({events, hex("00 FF 2F 00")}))});
    ASSERT_EQ(load(file), SMF_OK);
    EXPECT_EQ(save(), file);
}

TEST_F(SmfTest, SaveIntoATooSmallBufferFails) {
    ASSERT_EQ(load(cat({mthd(1, 2, 96), mtrk(T1), mtrk(T2)})), SMF_OK);
    uint8_t buf[64];
    uint32_t len;
    EXPECT_EQ(smf_save_mem(buf, 10, &len), SMF_IO_ERROR);
    EXPECT_EQ(smf_save_mem(buf, 30, &len), SMF_OVERFLOW);
    EXPECT_EQ(smf_save_mem(buf, 14 + 8 + 18 + 4, &len), SMF_IO_ERROR);
}

Bytes save_merged() {
    Bytes out(1 << 20);
    SmfOut o{};
    o.mem = out.data();
    o.cap = static_cast<uint32_t>(out.size());
    EXPECT_EQ(smf_save_merged_to(&o), SMF_OK);
    out.resize(o.len);
    return out;
}

// All tracks in one: events of one time in track order, running status across the tracks' events, one
// end of track at the latest end; what the split of the loader takes apart again.
TEST_F(SmfTest, MergedIntoFormat0AndSplitBack) {
    ASSERT_EQ(load(cat({mthd(1, 3, 96), mtrk(T1), mtrk(T2), mtrk("10 F0 03 7E 7F F7 00 91 40 50 70 FF 2F 00")})),
              SMF_OK);
    const Bytes merged = save_merged();
    EXPECT_EQ(merged, cat({mthd(0, 1, 96), mtrk("00 FF 03 03 41 42 43 00 FF 51 03 07 A1 20 00 C0 05 00 90 3C 40"
                                                "10 F0 03 7E 7F F7 00 91 40 50 50 90 3C 00 20 FF 2F 00")}));
    // Split again it holds every event at its time, and merges into the same bytes.
    ASSERT_EQ(load(merged), SMF_OK);
    EXPECT_EQ(song.ntrks, 4); // meta, SysEx, channel 1, channel 2
    EXPECT_EQ(save_merged(), merged);
}

TEST_F(SmfTest, MergeKeepsALongSysExWhole) {
    Bytes data(70000, 0x11);
    data.back() = 0xF7;
    Bytes events = cat({hex("00 F0 84 A2 70"), data, hex("00 90 3C 40 00 FF 2F 00")}); // length 70000
    ASSERT_EQ(load(cat({mthd(1, 1, 96), chunk("MTrk", events)})), SMF_OK);
    EXPECT_EQ(save_merged(), cat({mthd(0, 1, 96), chunk("MTrk", events)}));
}

// A data byte without running status cannot be decoded: it is left out, its delta kept.
TEST_F(SmfTest, MergeLeavesOutWhatCannotBeDecoded) {
    ASSERT_EQ(load(cat({mthd(1, 1, 96), mtrk("00 F0 01 F7 10 11 05 90 3C 40 00 FF 2F 00")})), SMF_OK);
    EXPECT_EQ(save_merged(), cat({mthd(0, 1, 96), mtrk("00 F0 01 F7 15 90 3C 40 00 FF 2F 00")}));
}

TEST_F(SmfTest, MergedFileReplacesTheTargetOnlyWhenWhole) {
    std::string path = temp_path("merged.mid");
    write_file(path, hex("01 02 03"));
    ASSERT_EQ(load(cat({mthd(1, 2, 96), mtrk(T1), mtrk(T2)})), SMF_OK);
    dos_file_fail_write_after(20);
    EXPECT_NE(smf_save_merged(path.c_str()), SMF_OK);
    dos_file_fail_write_after(0);
    EXPECT_EQ(read_file(path), hex("01 02 03"));
    ASSERT_EQ(smf_save_merged(path.c_str()), SMF_OK);
    EXPECT_EQ(read_file(path), save_merged());
    std::remove(path.c_str());
}

// A track saved on its own and loaded into another track keeps its bytes; the file's division comes along.
TEST_F(SmfTest, TrackSaveAndTrackLoad) {
    std::string path = temp_path("track.mid");
    ASSERT_EQ(load(cat({mthd(1, 2, 96), mtrk(T1), mtrk(T2)})), SMF_OK);
    ASSERT_EQ(smf_save_track(path.c_str(), 2), SMF_OK);
    EXPECT_EQ(read_file(path), cat({mthd(0, 1, 96), mtrk(T2)}));
    ASSERT_EQ(song_set_division(48), DIVISION_DONE);
    trkbuf_remove_track(1); // no other track holds data: the division comes along
    ASSERT_EQ(smf_load_track(path.c_str(), 1, 1, nullptr), SMF_OK);
    EXPECT_EQ(track_bytes(1), hex(T2));
    EXPECT_EQ(song.division, 96);
    EXPECT_EQ(trk_chan_get(1), 1);
    std::remove(path.c_str());
}

class SaveFile : public SmfTest {
  protected:
    void SetUp() override {
        SmfTest::SetUp();
        dir = temp_path("save/");
        ::mkdir(dir.c_str(), 0755);
        path = dir + "SONG.MID";
        ASSERT_EQ(load(cat({mthd(1, 2, 96), mtrk(T1), mtrk(T2)})), SMF_OK);
    }
    void TearDown() override {
        dos_file_fail_write_after(0);
        std::remove(path.c_str());
        ::rmdir(dir.c_str());
    }
    std::string dir, path;
};

TEST_F(SaveFile, WritesTheSongAndItsLines) {
    scr_headless();
    ASSERT_EQ(smf_save(path.c_str()), SMF_OK);
    EXPECT_EQ(read_file(path), save());
    std::string text = console_text();
    EXPECT_THAT(text, HasSubstr("File Name:" + path + "\n"));
    EXPECT_THAT(text, HasSubstr("Format = 1   Ntrks = 2   Division = 96\n"));
    EXPECT_THAT(text,
                HasSubstr("Track No =  1   Block Size =     18\nTrack No =  2   Block Size =     14\n"));
}

// Whichever byte fails, the old file stays as it was and the failure is reported.
TEST_F(SaveFile, FailedWriteKeepsTheOldFile) {
    write_file(path, hex("4D546864 00000006 0001 0000 0060"));
    for (uint32_t n : {1u, 12u, 20u, 40u, 54u}) {
        dos_file_fail_write_after(n);
        int r = smf_save(path.c_str());
        EXPECT_TRUE(r == SMF_IO_ERROR || r == SMF_OVERFLOW) << "byte " << n << ": " << r;
        EXPECT_EQ(read_file(path), hex("4D546864 00000006 0001 0000 0060")) << "byte " << n;
    }
    dos_file_fail_write_after(0);
    ASSERT_EQ(smf_save(path.c_str()), SMF_OK);
    EXPECT_EQ(read_file(path), save());
}

// A write-protected file is not replaced.
TEST_F(SaveFile, ReadOnlyTargetStays) {
    write_file(path, hex("4D546864 00000006 0001 0000 0060"));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_EQ(smf_save(path.c_str()), SMF_NOT_FOUND);
    EXPECT_EQ(smf_save_track(path.c_str(), 1), SMF_NOT_FOUND);
    EXPECT_EQ(read_file(path), hex("4D546864 00000006 0001 0000 0060"));
}

TEST_F(SaveFile, UncreatableFile) {
    EXPECT_EQ(smf_save((dir + "no/such/dir/X.MID").c_str()), SMF_NOT_FOUND);
    EXPECT_EQ(smf_save_track((dir + "no/such/dir/X.MID").c_str(), 1), SMF_NOT_FOUND);
}

class Rescue : public SmfTest {
  protected:
    void SetUp() override {
        SmfTest::SetUp();
        ASSERT_EQ(load(cat({mthd(1, 2, 96), mtrk(T1), mtrk(T2)})), SMF_OK);
    }
    std::string rescue(const std::string& path) {
        char name[DOS_PATH_MAX];
        EXPECT_EQ(smf_save_rescue(path.c_str(), name, sizeof name), SMF_OK);
        return name;
    }
    static std::vector<std::string> files(const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    TmpDir t;
};

// The rescue file takes the first free name (in any case of ".MID") and never touches another file.
TEST_F(Rescue, TakesTheFirstFreeNameBesideTheSong) {
    t.write("song-SAVE.MID", "keep0");
    t.write("song-save1.mid", "keep1");
    scr_headless();
    EXPECT_EQ(rescue(t.at("song.MID")), t.at("song-SAVE2.MID"));
    EXPECT_EQ(rescue(t.at("song.MID")), t.at("song-SAVE3.MID"));
    EXPECT_EQ(console_text(), std::string(24, '\n')); // nothing printed over the screen
    EXPECT_EQ(read_file(t.at("song-SAVE2.MID")), save());
    EXPECT_EQ(t.read("song-SAVE.MID"), "keep0");
    EXPECT_EQ(t.read("song-save1.mid"), "keep1");
    EXPECT_EQ(files(t.path), (std::vector<std::string>{"song-SAVE.MID", "song-SAVE2.MID", "song-SAVE3.MID",
                                                       "song-save1.mid"}));
}

// A song whose directory is gone goes into the current directory; a long name is cut before a
// character so that the suffix fits.
TEST_F(Rescue, WithoutItsDirectoryGoesToTheCurrentOneAndLongNamesAreCut) {
    const std::string cwd = std::filesystem::current_path();
    ASSERT_EQ(::chdir(t.path.c_str()), 0);
    EXPECT_EQ(rescue(t.at("gone/tune.MID")), "tune-SAVE.MID");
    std::string stem = "a";
    for (int i = 0; i < 83; ++i)
        stem += "\xE6\x9B\xB2"; // 250 bytes
    EXPECT_EQ(rescue(t.at(stem + ".MID")), t.at(stem.substr(0, 1 + 3 * 81) + "-SAVE.MID"));
    EXPECT_EQ(read_file(t.at("tune-SAVE.MID")), save());
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

// Neither the song's directory nor the current one takes a file (the current one is gone): the home
// directory does.
TEST_F(Rescue, WhereNoDirectoryTakesItGoesHome) {
    const std::string cwd = std::filesystem::current_path();
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    std::filesystem::create_directory(t.at("here"));
    ASSERT_EQ(::chdir(t.at("here").c_str()), 0);
    std::filesystem::remove(t.at("here"));
    ::setenv("HOME", t.path.substr(0, t.path.size() - 1).c_str(), 1);
    EXPECT_EQ(rescue("gone/tune.MID"), t.at("tune-SAVE.MID"));
    EXPECT_EQ(read_file(t.at("tune-SAVE.MID")), save());
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    if (old_home)
        ::setenv("HOME", saved_home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

// A path without a file name (a directory was named at start-up and the selector cancelled): NONAME
// beside it, never a hidden ".MID-SAVE.MID".
TEST_F(Rescue, APathWithoutAFileNameIsNoname) {
    EXPECT_EQ(rescue(t.at(".MID")), t.at("NONAME-SAVE.MID"));
    EXPECT_EQ(rescue(t.at(".mid")), t.at("NONAME-SAVE1.MID"));
    EXPECT_EQ(rescue(t.at(".x.MID")), t.at(".x-SAVE.MID"));
}

} // namespace
