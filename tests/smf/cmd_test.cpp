// The Load and Save commands on the headless screen.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "screen/filesel.h"
#include "screen/screen.h"
#include "smf/cmd.h"
#include "smf_fixture.h"
#include "store/store.h"

namespace {

using ::testing::HasSubstr;

const char* const T1 = "00 FF 03 03 41 42 43 00 FF 2F 00";

class Cmd : public SmfTest {
  protected:
    void SetUp() override {
        SmfTest::SetUp();
        file_path_reset();
        dir = temp_path("cmd/");
        ::mkdir(dir.c_str(), 0755);
        ASSERT_EQ(load(cat({mthd(1, 1, 96), mtrk(T1)})), SMF_OK);
        scr_headless();
    }
    void TearDown() override {
        for (const char* n : {"a.MID", "BAD.MID", "many.mid", "other.MID"})
            std::remove((dir + n).c_str());
        ::rmdir(dir.c_str());
    }
    // Types name into the selector's field and confirms it.
    void choose(const std::string& name) {
        hl_type(name.c_str());
        hl_key(KEY_RETURN);
    }
    std::string dir;
};

TEST_F(Cmd, CancelChangesNothing) {
    hl_key(KEY_ESC);
    cmd_save();
    hl_key(KEY_ESC);
    cmd_load();
    EXPECT_EQ(song.ntrks, 1);
    EXPECT_EQ(track_bytes(1), hex(T1));
    EXPECT_EQ(hl_starved(), 0);
}

// Success returns without a key wait; the lines stay on the plain console screen.
TEST_F(Cmd, SaveAndLoadWithoutAKeyWait) {
    choose(dir + "a");
    cmd_save();
    EXPECT_EQ(hl_starved(), 0);
    EXPECT_THAT(hl_row(1), HasSubstr(" SAVE "));
    EXPECT_THAT(hl_row(2), HasSubstr("File Name:" + dir + "a.MID"));
    std::ifstream f(dir + "a.MID");
    ASSERT_TRUE(f.good());
    store_reset(4u << 20);
    choose(dir + "a");
    cmd_load();
    EXPECT_EQ(hl_starved(), 0);
    EXPECT_EQ(song.ntrks, 1);
    EXPECT_EQ(track_bytes(1), hex(T1));
    EXPECT_THAT(hl_row(1), HasSubstr(" LOAD "));
    EXPECT_THAT(console_text(), HasSubstr("Track No =  1   Block Size =     11"));
}

// A song loaded from a RIFF MIDI file is saved as a plain SMF, which row 2 says until a key, once.
TEST_F(Cmd, RiffSongSavesAsAPlainFileAndSaysSoOnce) {
    const Bytes smf = cat({mthd(1, 1, 96), mtrk(T1)});
    ASSERT_EQ(load(rmid(smf)), SMF_OK);
    hl_watch_row(2);
    choose(dir + "a");
    hl_key('x');
    cmd_save();
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(hl_starved(), 0);
    EXPECT_THAT(hl_watched().back(), HasSubstr("saved as a plain MIDI file"));
    std::ifstream f(dir + "a.MID", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), smf);
    choose(dir + "a");
    cmd_save();
    EXPECT_EQ(hl_starved(), 0);
}

TEST_F(Cmd, FailedLoadShowsItsMessageAndWaits) {
    std::ofstream(dir + "BAD.MID") << "nothing";
    choose(dir + "bad");
    cmd_load();
    EXPECT_EQ(hl_starved(), 1); // the key wait, which drops keys typed ahead, found the script empty
    EXPECT_THAT(console_text(), HasSubstr("irregular format")) << console_text();
}

TEST_F(Cmd, FailedSaveShowsFileOverFullowAndWaits) {
    choose(dir + "none/a");
    cmd_save();
    EXPECT_EQ(hl_starved(), 1);
    EXPECT_THAT(console_text(), HasSubstr("file over fullow"));
}

// A song that lost tracks at its load waits for a key after the load, and asks before it is saved onto
// its own file, in any spelling; Y saves, and after that nothing more is lost by saving there.
TEST_F(Cmd, SongCutShortAsksBeforeItOverwritesItsFile) {
    // The header counts one track more than the file holds: the load keeps the 24 there are.
    Bytes many = mthd(1, 25, 96);
    for (int t = 0; t < 24; t++)
        many = cat({many, mtrk(T1)});
    const std::string file = dir + "many.mid";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(many.data()), many.size());
    auto on_disk = [&] {
        std::ifstream f(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    };
    choose(dir + "many");
    hl_pause(); // the load's key wait
    hl_key('x');
    cmd_load();
    EXPECT_EQ(song.ntrks, 25);
    EXPECT_THAT(console_text(), HasSubstr("irregular format"));
    EXPECT_EQ(hl_keys_left(), 0);

    choose(dir + "MANY");
    hl_key('n');
    cmd_save();
    EXPECT_EQ(on_disk(), many);
    EXPECT_EQ(hl_keys_left(), 0);

    choose(dir + "other"); // another file: no question
    cmd_save();
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(hl_starved(), 0);

    choose(dir + "many"); // no longer the song's own file: asked about, then the dropped tracks
    hl_key('y');
    hl_key('y');
    cmd_save();
    EXPECT_EQ(on_disk().size(), 14u + 24 * (8 + hex(T1).size()) + 8 + 4); // the missing one: its end alone
    choose(dir + "many");
    cmd_save();
    EXPECT_EQ(hl_keys_left(), 0);
    EXPECT_EQ(hl_starved(), 0);

    // A load that fails part-way leaves a part of the file: the same question.
    const Bytes cut = cat({mthd(1, 3, 96), mtrk(T1), mtrk(T1)});
    std::ofstream(dir + "BAD.MID", std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), cut.size());
    choose(dir + "bad");
    hl_pause();
    hl_key('x');
    cmd_load();
    choose(dir + "bad");
    hl_key('n');
    cmd_save();
    EXPECT_EQ(hl_keys_left(), 0);
    std::ifstream f(dir + "BAD.MID", std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(f), {}), cut);
}

// A load or a save whole leaves the song unchanged; a track save, a failed save and a load that never
// read a header leave it changed.
TEST_F(Cmd, LoadAndSaveMarkTheSongUnchanged) {
    EXPECT_EQ(song_changed(), 0);
    ASSERT_NE(trkbuf_alloc(2, 4), nullptr);
    EXPECT_EQ(song_changed(), 1);
    EXPECT_EQ(smf_save_track((dir + "a.MID").c_str(), 1), SMF_OK);
    EXPECT_EQ(smf_load((dir + "BAD.MID").c_str()), SMF_NOT_FOUND);
    EXPECT_EQ(song_changed(), 1);
    choose(dir + "none/a");
    cmd_save();
    EXPECT_EQ(song_changed(), 1);
    choose(dir + "a");
    hl_key('y'); // the track's file is there
    cmd_save();
    EXPECT_EQ(song_changed(), 0);
    EXPECT_EQ(load(cat({mthd(1, 1, 96), mtrk(T1)})), SMF_OK);
    EXPECT_EQ(song_changed(), 0);
    // A load that fails after the header leaves the file's part, which is no work of the user's.
    ASSERT_NE(trkbuf_alloc(1, 4), nullptr);
    EXPECT_EQ(load(cat({mthd(1, 2, 96), mtrk(T1)})), SMF_IRREGULAR);
    EXPECT_EQ(song_changed(), 0);
}

// An undo notes the state a snapshot had and goes back to it; back at the saved state the song is
// unchanged, and a state after it is a change again, even one reached anew.
TEST_F(Cmd, BackToTheSavedStateIsUnchanged) {
    const uint32_t saved = song_state();
    ASSERT_NE(trkbuf_alloc(1, 4), nullptr);
    const uint32_t edited = song_state();
    EXPECT_NE(edited, saved);
    song_back_to(saved);
    EXPECT_EQ(song_changed(), 0);
    song_back_to(edited);
    EXPECT_EQ(song_changed(), 1);
    song_back_to(saved);
    song_mark_changed(); // a new edit after an undo is a state never seen before
    EXPECT_NE(song_state(), edited);
    EXPECT_EQ(song_changed(), 1);
}

} // namespace
