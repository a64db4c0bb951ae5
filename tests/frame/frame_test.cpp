#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/tmpdir.h"
#include "frame/frame.h"
#include "screen/filesel.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"
#include "store/song.h"
#include "version.h"

namespace {

// A one-track format-1 song: a header and an empty track.
const std::string tiny_song("MThd\0\0\0\6\0\1\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0", 26);

class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scr_headless();
        scr_init(0); // as at program start: console output on standard output
        file_path_reset();
        song_reset();
    }
    // Runs the program with the arguments; returns its exit status. Its standard output goes to *out.
    int run(std::vector<std::string> args, std::string* out = nullptr) {
        std::vector<char*> argv{const_cast<char*>("zkt")};
        for (std::string& a : args)
            argv.push_back(a.data());
        testing::internal::CaptureStdout();
        int status = zkt_main(int(argv.size()), argv.data());
        std::string text = testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return status;
    }
    TmpDir t;
};

TEST_F(FrameTest, HelpAndOptionErrorsEndBeforeTheScreen) {
    std::string out;
    run({"/?"}, &out);
    EXPECT_EQ(std::string(zkt_banner) + "\n" + zkt_usage + "\n", out);
    // The classic lines first, then the options of the port and the commands of the shell.
    EXPECT_EQ(0u, std::string(zkt_usage).find("zkt [/In] [/?] [<directory> | <filename>]\n"
                                              "    n = 0:none 1:RS-232C 5:MPU\n"));
    for (const char* item : {"/O<file>", "/P<port>", "/N<port>", "/T-", "--render", "--play", "--info", "--json", "--save-as",
                             "--format 0", "-d <directory>", "-j <jobs>", "--help"})
        EXPECT_NE(std::string::npos, std::string(zkt_usage).find(item)) << item;
    run({"/x"}, &out);
    EXPECT_EQ(std::string(zkt_banner) + "\noption error\n", out);
    run({"/I"}, &out);
    EXPECT_EQ(std::string(zkt_banner) + "\noption error\n", out);
    EXPECT_EQ(0, hl_keys_left());
    EXPECT_EQ(std::string(80, ' '), hl_row(1)); // no title bar: the screen was never set up
}

TEST_F(FrameTest, NoArgumentsRunsTheMenuUntilQuit) {
    hl_keys({KEY_ESC, 'x', 'q'}); // a cancelled menu comes back; only Quit ends
    std::string out;
    EXPECT_EQ(0, run({"/i0"}, &out));
    EXPECT_EQ(std::string(zkt_banner) + "\n", out);
    EXPECT_STREQ("NONAME.MID", file_path());
    EXPECT_EQ(0, hl_keys_left());
    EXPECT_EQ(0, hl_starved());
}

TEST_F(FrameTest, NamedSongIsLoadedAtStart) {
    t.write("song.mid", tiny_song);
    hl_key('Q');
    run({"/I0", t.path + "SONG"});
    EXPECT_EQ(t.path + "SONG.MID", file_path());
    EXPECT_EQ(1, song.ntrks);
    EXPECT_EQ(0x60, song.division);
    EXPECT_EQ(0, hl_starved());
}

TEST_F(FrameTest, DirectoryArgumentOpensTheLoadSelectorThere) {
    t.write("pick.mid", tiny_song);
    std::string dir = t.path.substr(0, t.path.size() - 1); // without the trailing "/"
    hl_keys({KEY_DOWN, KEY_RETURN, 'Q'});
    run({"-I0", dir});
    EXPECT_EQ(t.path + "pick.mid", file_path());
    EXPECT_EQ(1, song.ntrks);
    EXPECT_EQ(0, hl_starved());
}

// A start-up load that fails, or drops tracks, holds its message until a key; only a failure then
// opens the Load selector. The wait takes 'l': without it the selector would get "l" as a name, or the
// menu would run Load.
TEST_F(FrameTest, StartUpLoadMessageWaitsForAKey) {
    t.write("broken.mid", "MThd");
    std::string many("MThd\0\0\0\6\0\1\0\x19\0\x60", 14);
    for (int k = 0; k < 25; ++k)
        many += std::string("MTrk\0\0\0\4\0\xff\x2f\0", 12);
    t.write("many.mid", many);
    struct Case {
        const char* name;
        std::vector<uint16_t> keys; // after the wait's key
        const char* path;           // the current file path at the end, after t.path
        uint16_t ntrks;
    };
    const Case cases[] = {
        {"missing", {KEY_RETURN, KEY_ESC, 'Q'}, ".MID", 0}, // RETURN on the empty name lists again
        {"broken", {KEY_RETURN, KEY_ESC, 'Q'}, ".MID", 0},
        // 25 tracks load whole, with nothing to wait for: the key opens the menu's Load selector.
        {"many", {KEY_ESC, 'Q'}, "many.MID", 25},
    };
    for (const Case& c : cases) {
        scr_headless();
        song_reset();
        hl_pause(); // typed once the program waits: the wait's flush keeps the keys
        hl_key('l');
        for (uint16_t k : c.keys)
            hl_key(k);
        run({"/I0", t.path + c.name});
        EXPECT_EQ(t.path + c.path, file_path()) << c.name;
        EXPECT_EQ(c.ntrks, song.ntrks) << c.name;
        EXPECT_EQ(0, hl_keys_left()) << c.name;
        EXPECT_EQ(0, hl_starved()) << c.name;
    }
}

// A song changed since its load goes only after Y: N (or any other key) shows the menu again.
TEST_F(FrameTest, QuitAndLoadAskBeforeAChangedSongGoes) {
    t.write("song.mid", tiny_song);
    hl_keys({'q'}); // unchanged: no question
    run({"/I0", t.path + "song"});
    EXPECT_EQ(0, hl_keys_left());
    EXPECT_EQ(0, hl_starved());

    scr_headless();
    // E, D deletes the track, ESC back to the menu; then Quit and Load are asked about.
    hl_keys({'e', 'd', KEY_ESC, 'q', 'n', 'l', KEY_ESC, 'l', 'y', KEY_ESC, 'q', 'y'});
    run({"/I0", t.path + "song"});
    EXPECT_EQ(0, song.ntrks); // the song was not loaded again: the selector was cancelled
    EXPECT_EQ(0, hl_keys_left());
    EXPECT_EQ(0, hl_starved());
}

} // namespace
