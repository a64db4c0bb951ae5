/*
 * Tests the merging of names into one current path, the search for MIDI files in a directory, and
 * the file selector that builds on both, drawn on a headless screen. That path is shared state:
 * file_merge and file_select change it, and file_path reads it back. The keys must be queued
 * before file_select is called, since it takes them while it runs; the screen text and the path
 * are checked after it returns.
 */
#include <gtest/gtest.h>

#include <string>

#include "dos/heap.h"
#include "dos/path.h"
#include "dos/tmpdir.h"
#include "screen/filesel.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"

namespace {

class FileSelTest : public ::testing::Test {
  protected:
    // The path must be reset before the merge, which then puts the temporary directory into it.
    // Relative names such as ".." or "TEST.TXT" in the tests therefore land there.
    void SetUp() override {
        hl_reset();
        heap_reset(HEAP_DEFAULT_CAPACITY);
        file_path_reset();
        file_merge((t.path + "NONAME").c_str());
    }
    std::string path() const { return file_path(); }
    TmpDir t;
};

// A result of 1 means the merge ended on a directory with no file name, 0 that a name was given.
struct MergeCase {
    const char* name;
    const char* want;
    int16_t result;
};

TEST(FileMerge, EachNameMergedInTurn) {
    file_path_reset();
    // The order of the rows matters, as each merge starts from the path the row before left:
    // "y.mid" gives "songs/y.MID" only because "songs/x" came first.
    const MergeCase cases[] = {
        {"NONAME", "NONAME.MID", 0},       {"TEST.TXT", "TEST.MID", 0},
        {"songs/x", "songs/x.MID", 0},     {"y.mid", "songs/y.MID", 0},
        {"/abs/dir/", "/abs/dir/.MID", 1}, {"", "/abs/dir/.MID", 1},
        {"z", "/abs/dir/z.MID", 0},        {"/", "/.MID", 1},
    };
    for (const MergeCase& c : cases) {
        EXPECT_EQ(c.result, file_merge(c.name)) << c.name;
        EXPECT_STREQ(c.want, file_path()) << c.name;
    }
}

TEST(FileMerge, OverlongResultLeavesThePath) {
    file_path_reset();
    file_merge("keep");
    // The directory has DOS_PATH_MAX - 6 characters and "name" brings it to DOS_PATH_MAX - 2, so
    // it is the added ".MID" that carries the result past the limit.
    std::string dir = "/" + std::string(DOS_PATH_MAX - 8, 'd') + "/";
    EXPECT_EQ(-1, file_merge((dir + "name").c_str()));
    EXPECT_STREQ("keep.MID", file_path());
}

TEST_F(FileSelTest, ExistingDirectoryNameIsMovedInto) {
    t.mkdir("sub");
    // There is no trailing slash here: "sub" counts as a directory because it exists as one.
    EXPECT_EQ(1, file_merge((t.path + "sub").c_str()));
    EXPECT_EQ(t.path + "sub/.MID", path());
    EXPECT_EQ(1, file_merge(".."));
    EXPECT_EQ(t.path + ".MID", path());
    EXPECT_EQ(0, file_merge((t.path + "./sub/../x").c_str()));
    EXPECT_EQ(t.path + "x.MID", path());
}

TEST_F(FileSelTest, PathShowsTheDirectoryTidied) {
    t.mkdir("sub");
    file_merge((t.path + "sub/").c_str());
    hl_type("..");
    hl_keys({KEY_RETURN, KEY_ESC});
    EXPECT_EQ(1, file_select(" LOAD "));
    // The blank after "*.*" proves that nothing is left of the longer "sub/" path shown before.
    EXPECT_EQ("PATH = " + t.path + "*.* ", hl_text(1, 3, 7 + int(t.path.size()) + 4));
}

TEST_F(FileSelTest, ListsMidFilesInFiveColumns) {
    for (const char* n : {"a1.mid", "a2.MID", "a3.mid", "a4.mid", "a5.mid", "a6.mid", "a7.mid", "b.txt"})
        t.write(n, "");
    t.mkdir("X.MID");
    hl_key(KEY_ESC);
    EXPECT_EQ(1, file_select(" LOAD "));
    EXPECT_EQ(" LOAD ", hl_text(2, 1, 6));
    EXPECT_EQ("File Name:", hl_text(1, 2, 10));
    EXPECT_EQ("PATH = " + t.path + "*.*", hl_text(1, 3, 7 + int(t.path.size()) + 3));
    const char* want[] = {"a1.mid", "a2.MID", "a3.mid", "a4.mid", "a5.mid"};
    // Cells are 15 columns wide, so the names start at columns 1, 16, 31, 46 and 61.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(want[k], hl_text(k * 15 + 1, 4, 6));
    EXPECT_EQ("a6.mid         a7.mid         ", hl_text(1, 5, 30));
    EXPECT_EQ(std::string(80, ' '), hl_row(6)); // neither b.txt nor the directory X.MID
}

TEST_F(FileSelTest, PicksTheSeventhName) {
    for (const char* n : {"a1.mid", "a2.mid", "a3.mid", "a4.mid", "a5.mid", "a6.mid", "a7.mid"})
        t.write(n, "");
    // The first DOWN enters the list at a1, the second goes one row down to a6, and RIGHT reaches
    // a7.
    hl_keys({KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_RETURN});
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "a7.mid", path());
    EXPECT_EQ(0xE1, hl_attr(16, 5)); // the bar is gone again
}

TEST_F(FileSelTest, ListMovesStayInsideTheList) {
    for (const char* n : {"a1.mid", "a2.mid", "a3.mid"})
        t.write(n, "");
    // Of the three RIGHT keys at the end, two lead from a1 to a3 and the last finds no further
    // name.
    hl_keys({KEY_DOWN, KEY_UP, KEY_LEFT, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RETURN});
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "a3.mid", path());
}

TEST_F(FileSelTest, ListEndsAtRow25) {
    // Rows 4 to 25 hold 22 * 5 = 110 names, so s1110 and s1111 have no place.
    for (int k = 0; k < 112; ++k)
        t.write("s" + std::to_string(1000 + k) + ".mid", "");
    // Down 25 times can reach only the last row's fifth name, entry 110.
    hl_key(KEY_DOWN);
    for (int k = 0; k < 25; ++k)
        hl_key(KEY_DOWN);
    hl_keys({KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RETURN});
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "s1109.mid", path());
    EXPECT_EQ(std::string(80, ' '), hl_row(25)); // cleared again on the way out
}

TEST_F(FileSelTest, Row25HoldsNoNameOfAnEarlierListing) {
    scr_fill(1, 25, 'x', 80);
    t.write("one.mid", "");
    hl_key(KEY_ESC);
    EXPECT_EQ(1, file_select(" LOAD "));
    EXPECT_EQ(std::string(80, ' '), hl_row(25));
}

TEST_F(FileSelTest, TypedNameGetsMidExtension) {
    hl_type("TEST.TXT");
    hl_key(KEY_RETURN);
    EXPECT_EQ(0, file_select(" SAVE "));
    EXPECT_EQ(t.path + "TEST.MID", path());
}

TEST_F(FileSelTest, TypedDirectoryListsAgainThenPick) {
    t.mkdir("midi");
    t.write("midi/SONG.MID", "");
    t.write("top.mid", "");
    hl_type((t.path + "midi/").c_str());
    hl_keys({KEY_RETURN, KEY_DOWN, KEY_RETURN});
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "midi/SONG.MID", path());
    EXPECT_EQ("SONG.MID ", hl_text(1, 4, 9));
}

TEST_F(FileSelTest, EmptyNameListsAgainAndEscCancels) {
    t.write("a.mid", "");
    hl_keys({KEY_RETURN, KEY_DOWN, KEY_ESC});
    EXPECT_EQ(1, file_select(" LOAD "));
    // RETURN on the empty name already dropped NONAME from the path, and ESC does not bring it
    // back.
    EXPECT_EQ(t.path + ".MID", path());

    hl_keys({'a', KEY_ESC});
    EXPECT_EQ(1, file_select(" LOAD "));
}

TEST_F(FileSelTest, DownInAnEmptyListGoesToTheNameField) {
    hl_keys({KEY_DOWN, 'n', KEY_RETURN});
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "n.MID", path());
}

TEST_F(FileSelTest, LongNamesCutAndJapaneseNamesShown) {
    t.write("a_very_long_file_name.mid", "");
    t.write("\xe6\x9b\xb2.mid", ""); // UTF-8 "kyoku" (song)
    hl_key(KEY_ESC);
    file_select(" LOAD ");
    EXPECT_EQ("a_very_long_fi ", hl_text(1, 4, 15));
    EXPECT_EQ("\x8b\xc8.mid", hl_text(16, 4, 6)); // the same character in Shift-JIS

    // Typed Shift-JIS is turned back into the file system's UTF-8.
    hl_type("\x8b\xc8");
    hl_key(KEY_RETURN);
    EXPECT_EQ(0, file_select(" SAVE "));
    EXPECT_EQ(t.path + "\xe6\x9b\xb2.MID", path());
}

TEST_F(FileSelTest, LongPathShowsItsEnd) {
    // The two directory names with their slashes take 82 characters, more than the 73 columns left
    // after "PATH = ".
    std::string deep = t.path + std::string(40, 'p') + "/" + std::string(40, 'q') + "/";
    std::filesystem::create_directories(deep);
    file_merge(deep.c_str());
    hl_key(KEY_ESC);
    file_select(" LOAD ");
    std::string shown = hl_text(8, 3, 73);
    EXPECT_EQ("...", shown.substr(0, 3));
    EXPECT_EQ(std::string(40, 'q') + "/*.*", shown.substr(73 - 44));
}

TEST_F(FileSelTest, NextMidSkipsDirectoriesAndCountsEntries) {
    t.write("a.mid", "");
    t.mkdir("b.mid");
    t.write("c.txt", "");
    t.write("d.MID", "");
    DosDirEntry e;
    int16_t state = 0;
    std::string pattern = t.path + "*.*";
    // The result is the position of the match among all entries: d.MID gives 4 because b.mid and
    // c.txt are counted though skipped. The state carries the search from call to call, from 0 at
    // the start to -1 at the end.
    EXPECT_EQ(1, file_next_mid(pattern.c_str(), &e, &state));
    EXPECT_STREQ("a.mid", e.name);
    EXPECT_EQ(4, file_next_mid(pattern.c_str(), &e, &state));
    EXPECT_STREQ("d.MID", e.name);
    EXPECT_EQ(-1, file_next_mid(pattern.c_str(), &e, &state));
    EXPECT_EQ(-1, state);
}

} // namespace
