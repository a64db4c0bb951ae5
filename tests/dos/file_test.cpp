#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/file.h"
#include "dos/tmpdir.h"

namespace {

class DosFileTest : public ::testing::Test {
  protected:
    // Zero turns the simulated write failure off. TearDown does it again, so a test that stops
    // early at an ASSERT does not pass its failure on to the next one.
    void SetUp() override { dos_file_fail_write_after(0); }
    void TearDown() override {
        dos_file_fail_write_after(0);
        dos_file_without_hard_links(false);
    }
    TmpDir t;

    // Writes bytes through a created file; returns what the close returned.
    int16_t save(const std::string& name, const std::string& bytes) {
        DosFile* f = dos_fcreate(t.at(name).c_str());
        EXPECT_NE(nullptr, f);
        if (!f) return -2;
        for (char c : bytes)
            dos_fputc((unsigned char)c, f);
        return dos_fclose(f);
    }
    // The rest of the file from where f stands.
    static std::string rest(DosFile* f) {
        std::string got;
        uint8_t buf[64];
        for (uint32_t n; (n = dos_fread(f, buf, sizeof buf)) > 0;)
            got.append(reinterpret_cast<const char*>(buf), n);
        return got;
    }
    size_t entries() const {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(t.path))
            n += e.exists();
        return n;
    }
};

TEST_F(DosFileTest, ReadsRawBytesWithTellAndSeek) {
    const std::string bytes("M\r\n\x1a\xff", 5);
    t.write("a.mid", bytes);
    DosFile* f = dos_fopen_read(t.at("a.mid").c_str());
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0, dos_ftell(f));
    EXPECT_EQ(bytes, rest(f));
    EXPECT_EQ(5, dos_ftell(f));
    EXPECT_EQ(0, dos_fseek(f, 1, 0));
    EXPECT_EQ(bytes.substr(1), rest(f));
    EXPECT_EQ(0, dos_fseek(f, -1, 2));
    EXPECT_EQ("\xff", rest(f));
    EXPECT_EQ(-1, dos_fseek(f, 0, 3));
    EXPECT_EQ(0, dos_fclose(f));
}

TEST_F(DosFileTest, OpenFindsMidNameInAnyCaseButPrefersExact) {
    t.write("song.mid", "lower");
    DosFile* f = dos_fopen_read(t.at("SONG.MID").c_str());
    ASSERT_NE(nullptr, f);
    EXPECT_EQ("lower", rest(f));
    dos_fclose(f);

    t.write("SONG.MID", "upper");
    f = dos_fopen_read(t.at("SONG.MID").c_str());
    ASSERT_NE(nullptr, f);
    EXPECT_EQ("upper", rest(f));
    dos_fclose(f);

    // Only ".MID" names are matched so.
    t.write("notes.txt", "x");
    EXPECT_EQ(nullptr, dos_fopen_read(t.at("NOTES.TXT").c_str()));
}

// A typed name opens, and a save overwrites, the same file: the exact name, else the same stem with
// ".MID" in any case, else a stem in another case; several of a kind go by byte order.
TEST_F(DosFileTest, TypedMidNameResolvesByOneRuleForLoadAndSave) {
    struct Case {
        std::vector<const char*> files;
        const char* typed;
        const char* opens; // nullptr: nothing to open, the save creates the typed name
    };
    const Case cases[] = {
        {{"song.mid", "SONG.mid"}, "song.MID", "song.mid"},
        {{"Song.MID"}, "song.MID", "Song.MID"},
        {{}, "song.MID", nullptr},
        {{"song.mid", "song.Mid"}, "song.MID", "song.Mid"},
        {{"SONG.mid", "Song.mid"}, "song.MID", "SONG.mid"},
        {{"song.MID", "song.mid"}, "song.MID", "song.MID"},
        {{"SONG.MID", "song.mid"}, "SONG.MID", "SONG.MID"},
    };
    for (const Case& c : cases) {
        TmpDir d;
        for (const char* f : c.files)
            d.write(f, f);
        std::string typed = d.at(c.typed);
        DosFile* f = dos_fopen_read(typed.c_str());
        EXPECT_EQ(c.opens != nullptr, f != nullptr) << c.typed;
        if (f) {
            EXPECT_EQ(c.opens, rest(f)) << c.typed;
            dos_fclose(f);
        }
        f = dos_fcreate(typed.c_str());
        ASSERT_NE(nullptr, f);
        dos_fputc('n', f);
        ASSERT_EQ(0, dos_fclose(f));
        const char* saved = c.opens ? c.opens : c.typed;
        EXPECT_EQ("n", d.read(saved)) << c.typed;
        for (const char* other : c.files) {
            if (std::string(other) != saved) {
                EXPECT_EQ(other, d.read(other)) << c.typed;
            }
        }
    }
}

TEST_F(DosFileTest, OnlyRegularFilesOpenForReading) {
    t.mkdir("dir.MID");
    // A plain open of a FIFO for reading waits until a writer comes, so refusing it also keeps the
    // load from hanging.
    ASSERT_EQ(0, mkfifo(t.at("pipe.mid").c_str(), 0600));
    EXPECT_EQ(nullptr, dos_fopen_read(t.at("missing.mid").c_str()));
    EXPECT_EQ(nullptr, dos_fopen_read(t.at("dir.MID").c_str()));
    EXPECT_EQ(nullptr, dos_fopen_read(t.at("pipe.mid").c_str()));
    EXPECT_EQ(nullptr, dos_fcreate(t.at("dir.MID").c_str()));
    EXPECT_EQ(nullptr, dos_fcreate(t.at("nodir/x.mid").c_str()));
}

TEST_F(DosFileTest, SaveReplacesTargetOnlyWhenComplete) {
    EXPECT_EQ(0, save("new.mid", "abc"));
    EXPECT_EQ("abc", t.read("new.mid"));
    EXPECT_EQ(0, save("new.mid", "xy"));
    EXPECT_EQ("xy", t.read("new.mid"));

    // The third byte fails: the old file stays and no temporary file is left beside it.
    dos_file_fail_write_after(3);
    DosFile* f = dos_fcreate(t.at("new.mid").c_str());
    ASSERT_NE(nullptr, f);
    EXPECT_EQ('1', dos_fputc('1', f));
    EXPECT_EQ('2', dos_fputc('2', f));
    EXPECT_EQ(DOS_EOF, dos_fputc('3', f));
    // The failure sticks: later bytes fail too, and the close reports it with -1 instead of
    // putting the two good bytes in place.
    EXPECT_EQ(DOS_EOF, dos_fputc('4', f));
    EXPECT_EQ(-1, dos_fclose(f));
    EXPECT_EQ("xy", t.read("new.mid"));
    EXPECT_EQ(1u, entries());
}

TEST_F(DosFileTest, DroppingAnUnfinishedSaveRemovesOnlyItsTemporaryFile) {
    EXPECT_EQ(0, save("song.mid", "old"));
    dos_drop_unfinished(); // after a finished save: nothing to drop
    EXPECT_EQ("old", t.read("song.mid"));
    DosFile* f = dos_fcreate(t.at("song.mid").c_str());
    ASSERT_NE(nullptr, f);
    dos_fputc('n', f);
    // The old song.mid and the temporary file; the new bytes stay apart from the target until the
    // close.
    EXPECT_EQ(2u, entries());
    dos_drop_unfinished();
    EXPECT_EQ(1u, entries());
    EXPECT_EQ(-1, dos_fclose(f)); // nothing left to put in place
    EXPECT_EQ("old", t.read("song.mid"));
}

TEST_F(DosFileTest, AbandonedSaveLeavesTheOldFileAndNoTemporaryOne) {
    EXPECT_EQ(0, save("song.mid", "old"));
    dos_abandon_unfinished(); // no save running: the next one is not touched
    EXPECT_EQ(0, save("song.mid", "new"));
    for (bool after_last_byte : {false, true}) {
        DosFile* f = dos_fcreate(t.at("song.mid").c_str());
        ASSERT_NE(nullptr, f);
        EXPECT_EQ('a', dos_fputc('a', f));
        dos_abandon_unfinished();
        if (!after_last_byte) {
            EXPECT_EQ(DOS_EOF, dos_fputc('b', f));
        }
        EXPECT_EQ(-1, dos_fclose(f));
        EXPECT_EQ("new", t.read("song.mid"));
        EXPECT_EQ(1u, entries());
    }
    EXPECT_EQ(0, save("song.mid", "next")); // the one after is written as ever
    EXPECT_EQ("next", t.read("song.mid"));
}

TEST_F(DosFileTest, SaveRemovesLeftoversOfDeadSavesOnly) {
    // A child that is gone gives a process id nobody holds.
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    const std::string stale = ".zkt-save-" + std::to_string(dead) + "-a1B2c3";
    const std::string live = ".zkt-save-" + std::to_string(getppid()) + "-d4E5f6";
    const std::vector<std::string> kept = {live, ".zkt-save-Xq1234", ".zkt-save-" + std::to_string(dead) + "-toolong1",
                                           "zkt-save-" + std::to_string(dead) + "-a1B2c3"};
    for (const std::string& name : kept)
        t.write(name, "x");
    t.write(stale, "x");
    EXPECT_EQ(0, save("song.mid", "abc"));
    EXPECT_FALSE(std::filesystem::exists(t.at(stale)));
    for (const std::string& name : kept)
        EXPECT_TRUE(std::filesystem::exists(t.at(name))) << name;
}

TEST_F(DosFileTest, SaveUnderTheLongestName) {
    // 251 + 4 = 255 bytes, the usual limit for one file name. A temporary name made by lengthening
    // the target's name would not fit.
    std::string name = std::string(251, 'n') + ".mid";
    EXPECT_EQ(0, save(name, "abc"));
    EXPECT_EQ("abc", t.read(name));
}

TEST_F(DosFileTest, SaveOverwritesCaseVariantUnderItsOwnNameAndKeepsMode) {
    t.write("tune.mid", "old");
    ASSERT_EQ(0, chmod(t.at("tune.mid").c_str(), 0640));
    EXPECT_EQ(0, save("TUNE.MID", "new"));
    EXPECT_EQ("new", t.read("tune.mid"));
    EXPECT_FALSE(std::filesystem::exists(t.at("TUNE.MID")));
    struct stat st {};
    ASSERT_EQ(0, stat(t.at("tune.mid").c_str(), &st));
    // The mask drops the file type bits and keeps the permissions, which must be those of the
    // replaced file and not the defaults of a newly created one.
    EXPECT_EQ(0640u, st.st_mode & 07777);
}

TEST_F(DosFileTest, SaveThroughSymlinkReplacesItsTarget) {
    t.write("real.mid", "old");
    std::filesystem::create_symlink(t.at("real.mid"), t.at("link.mid"));
    EXPECT_EQ(0, save("link.mid", "new"));
    // Renaming a new file onto the link would replace the link itself, so the save has to resolve
    // it first.
    EXPECT_TRUE(std::filesystem::is_symlink(t.at("link.mid")));
    EXPECT_EQ("new", t.read("real.mid"));
}

TEST_F(DosFileTest, ReadOnlyFileRefusesTheSave) {
    t.write("ro.mid", "old");
    ASSERT_EQ(0, chmod(t.at("ro.mid").c_str(), 0444));
    // This test has no skip for root, unlike the next one: the refusal must hold even for a user
    // whom the system would let write. A rename alone would not give it, since that depends on the
    // directory's permissions, not the file's.
    EXPECT_EQ(nullptr, dos_fcreate(t.at("ro.mid").c_str()));
    EXPECT_EQ("old", t.read("ro.mid"));
}

TEST_F(DosFileTest, WriteProtectedDirectoryRefusesTheSave) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
    t.mkdir("locked");
    ASSERT_EQ(0, chmod(t.at("locked").c_str(), 0555));
    EXPECT_EQ(nullptr, dos_fcreate(t.at("locked/a.mid").c_str()));
}

// A file created new never replaces one: a taken name (in any case of ".MID") is refused, and a file
// that takes the name while it is written stays, the new one then failing without a trace.
// Also where the file system has no hard links (vfat, exfat: a USB stick).
TEST_F(DosFileTest, NewFileNeverReplacesOne) {
    for (bool without_links : {false, true}) {
        SCOPED_TRACE(without_links ? "without hard links" : "with hard links");
        // Both rounds share the fixture's directory, so it is emptied first to make the counts
        // below start from zero.
        std::filesystem::remove_all(t.path);
        std::filesystem::create_directory(t.path);
        dos_file_without_hard_links(without_links);
        t.write("a.mid", "old");
        EXPECT_EQ(1, dos_name_taken(t.at("A.MID").c_str()));
        EXPECT_EQ(nullptr, dos_fcreate_new(t.at("A.MID").c_str()));
        EXPECT_EQ(0, dos_name_taken(t.at("b.MID").c_str()));
        DosFile* f = dos_fcreate_new(t.at("b.MID").c_str());
        ASSERT_NE(nullptr, f);
        dos_fputc('x', f);
        // The name was free at the create and is taken before the close, so the check at the
        // create alone is not enough.
        t.write("b.MID", "theirs");
        EXPECT_EQ(-1, dos_fclose(f));
        EXPECT_EQ("theirs", t.read("b.MID"));
        // a.mid and the other writer's b.MID; the failed save has removed its temporary file.
        EXPECT_EQ(2u, entries());
        f = dos_fcreate_new(t.at("c.MID").c_str());
        ASSERT_NE(nullptr, f);
        dos_fputc('y', f);
        EXPECT_EQ(0, dos_fclose(f));
        EXPECT_EQ("y", t.read("c.MID"));
        EXPECT_EQ(3u, entries());
    }
}

} // namespace
