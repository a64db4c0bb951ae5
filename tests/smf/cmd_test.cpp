// The Load and Save commands on the headless screen.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "screen/filesel.h"
#include "screen/screen.h"
#include "smf/cmd.h"
#include "smf_fixture.h"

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
        hl_reset();
    }
    void TearDown() override {
        for (const char* n : {"a.MID", "BAD.MID"})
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
    zkt_store_reset(4u << 20);
    choose(dir + "a");
    cmd_load();
    EXPECT_EQ(hl_starved(), 0);
    EXPECT_EQ(song.ntrks, 1);
    EXPECT_EQ(track_bytes(1), hex(T1));
    EXPECT_THAT(hl_row(1), HasSubstr(" LOAD "));
    EXPECT_THAT(console_text(), HasSubstr("Track No =  1   Block Size =     11"));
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

} // namespace
