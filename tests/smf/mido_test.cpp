// Cross-check of the loader and saver with an independent decoder: Debian's python3-mido.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "smf_fixture.h"
#include "store/division.h"

namespace {

const std::string script = std::string(ZKT_SOURCE_DIR) + "/tests/smf/crosscheck.py";

int run(const std::string& args) {
    return std::system(("/usr/bin/python3 " + script + " " + args).c_str());
}

class Mido : public SmfTest {
  protected:
    void SetUp() override {
        SmfTest::SetUp();
        if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-mido is not installed (scripts/deps.sh installs it)";
    }
    // Loads orig, saves it as saved, and runs the check on the two.
    void load_save_check(const std::string& check, const std::string& orig) {
        std::string saved = temp_path("saved.mid");
        ASSERT_EQ(smf_load(orig.c_str()), SMF_OK) << orig;
        ASSERT_EQ(smf_save(saved.c_str()), SMF_OK);
        EXPECT_EQ(run(check + " " + orig + " " + saved), 0) << orig;
        if (!HasFailure()) std::remove(saved.c_str());
    }
};

TEST_F(Mido, Format0SplitKeepsEveryChannelEvent) {
    std::string orig = temp_path("mido0.mid");
    ASSERT_EQ(run("make0 " + orig), 0);
    load_save_check("split", orig);
    if (!HasFailure()) std::remove(orig.c_str());
}

// Running status throughout, also across a meta event, and a channel prefix.
TEST_F(Mido, Format0WithRunningStatus) {
    std::string orig = temp_path("rs0.mid");
    Bytes file =
        cat({mthd(0, 1, 480), mtrk("00 FF 03 02 41 42 00 C0 05 00 90 3C 40 10 40 40 00 FF 01 01 41 10 3C 00"
                                   " 00 F0 02 01 F7 05 90 40 00 00 B9 07 64 10 0A 40 00 FF 20 01 09"
                                   " 00 FF 04 01 44 00 99 24 64 30 24 00 00 E3 00 40 20 D3 10 00 FF 2F 00")});
    std::ofstream(orig, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    load_save_check("split", orig);
    if (!HasFailure()) std::remove(orig.c_str());
}

TEST_F(Mido, Format0LongSetUpBlocksSplitWhole) {
    std::string orig = temp_path("long0.mid");
    ASSERT_EQ(run("make0long " + orig), 0);
    load_save_check("split", orig);
    if (!HasFailure()) std::remove(orig.c_str());
}

// A pattern of another division loaded as a new track of a song: rescaled to the song's division.
TEST_F(Mido, TrackLoadRescalesToTheSongsDivision) {
    for (const auto& [from, to] : {std::pair{480, 96}, {96, 480}, {120, 96}}) {
        std::string song_file = temp_path("song.mid"), pattern = temp_path("pattern.mid");
        std::string saved = temp_path("saved.mid");
        ASSERT_EQ(run("make1 " + song_file + " " + std::to_string(to)), 0);
        ASSERT_EQ(run("makepattern " + pattern + " " + std::to_string(from)), 0);
        ASSERT_EQ(smf_load(song_file.c_str()), SMF_OK);
        // a new track without data at the end, as TRACK LOAD opens it
        ASSERT_NE(trkbuf_insert_track(static_cast<uint16_t>(song.ntrks + 1)), 0);
        ASSERT_EQ(smf_load_track(pattern.c_str(), song.ntrks, 1, nullptr), SMF_OK);
        ASSERT_EQ(smf_save(saved.c_str()), SMF_OK);
        EXPECT_EQ(
            run("rescaled " + song_file + " " + pattern + " " + saved + " " + std::to_string(song.ntrks)), 0)
            << from << " to " << to;
        if (HasFailure()) return;
        for (const std::string& f : {song_file, pattern, saved})
            std::remove(f.c_str());
    }
}

TEST_F(Mido, Format1SaveDecodesTheSame) {
    std::string orig = temp_path("mido1.mid");
    ASSERT_EQ(run("make1 " + orig), 0);
    load_save_check("same", orig);
    load_save_check("same", std::string(ZKT_SOURCE_DIR) + "/examples/demo.mid");
    if (!HasFailure()) std::remove(orig.c_str());
}

} // namespace

namespace {

Bytes file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

// Songs of more tracks than the program once held load whole, and a save writes every track back
// byte for byte; loaded again, the same.
TEST_F(Mido, ManyTracksSaveByteForByte) {
    for (int n : {21, 64, 1000}) {
        const std::string orig = temp_path("many.mid"), saved = temp_path("saved.mid");
        ASSERT_EQ(run("makemany " + orig + " " + std::to_string(n)), 0);
        ASSERT_EQ(smf_load(orig.c_str()), SMF_OK) << n;
        EXPECT_EQ(song.ntrks, n);
        ASSERT_EQ(smf_save(saved.c_str()), SMF_OK);
        EXPECT_EQ(file_bytes(saved), file_bytes(orig)) << n;
        ASSERT_EQ(smf_load(saved.c_str()), SMF_OK);
        ASSERT_EQ(smf_save(saved.c_str()), SMF_OK);
        EXPECT_EQ(file_bytes(saved), file_bytes(orig)) << n;
        if (HasFailure()) return;
        std::remove(orig.c_str());
        std::remove(saved.c_str());
    }
}

} // namespace

namespace {

// The song's division from 96 to 480: every time five times as long, as mido reads it; back to 96:
// the file's own bytes again.
TEST_F(Mido, DivisionUpAndBackGivesTheBytesBack) {
    const std::string orig = temp_path("div.mid"), up = temp_path("div480.mid"), back = temp_path("div96.mid");
    ASSERT_EQ(run("makemany " + orig + " 64"), 0);
    ASSERT_EQ(smf_load(orig.c_str()), SMF_OK);
    ASSERT_EQ(song_set_division(480), DIVISION_DONE);
    ASSERT_EQ(smf_save(up.c_str()), SMF_OK);
    EXPECT_EQ(run("scaled " + orig + " " + up + " 5"), 0);
    ASSERT_EQ(song_set_division(96), DIVISION_DONE);
    ASSERT_EQ(smf_save(back.c_str()), SMF_OK);
    EXPECT_EQ(file_bytes(back), file_bytes(orig));
    if (HasFailure()) return;
    for (const std::string& f : {orig, up, back})
        std::remove(f.c_str());
}

} // namespace
