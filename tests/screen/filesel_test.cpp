#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/heap.h"
#include "dos/path.h"
#include "dos/tmpdir.h"
#include "screen/filesel.h"
#include "screen/platform/headless.h"
#include "screen/screen.h"

namespace {

class FileSelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scr_headless();
        heap_reset(HEAP_DEFAULT_CAPACITY);
        // The reset has to come before the merge: a merge builds on the path already there, and
        // the absolute name then moves it into the temporary directory.
        file_path_reset();
        file_merge((t.path + "NONAME").c_str());
    }
    std::string path() const { return file_path(); }
    // Types name into the SAVE selector and takes it with RETURN; returns the path picked.
    std::string save_typed(const char* name) {
        // The keys go in before the call because file_select does not return until it has read the
        // RETURN.
        hl_type(name);
        hl_key(KEY_RETURN);
        EXPECT_EQ(0, file_select(" SAVE "));
        return path();
    }
    TmpDir t;
};

struct MergeCase {
    const char* name;
    const char* want;
    // 0 when the path now names a file, 1 when the name was empty or a directory and the path has
    // only ".MID" after its last slash.
    int16_t result;
};

TEST(FileMerge, EachNameMergedInTurn) {
    file_path_reset();
    const MergeCase cases[] = {
        {"NONAME", "NONAME.MID", 0},       {"TEST.TXT", "TEST.MID", 0},
        {"songs/x", "songs/x.MID", 0},     {"y.mid", "songs/y.MID", 0},
        {"/abs/dir/", "/abs/dir/.MID", 1}, {"", "/abs/dir/.MID", 1},
        {"z", "/abs/dir/z.MID", 0},        {"/", "/.MID", 1},
        {"old.Rmi", "/old.Rmi", 0},        {"old", "/old.MID", 0},
    };
    for (const MergeCase& c : cases) {
        EXPECT_EQ(c.result, file_merge(c.name)) << c.name;
        EXPECT_STREQ(c.want, file_path()) << c.name;
    }
}

TEST(FileMerge, OverlongResultLeavesThePath) {
    file_path_reset();
    file_merge("keep");
    // The directory has DOS_PATH_MAX - 6 characters, and "name.MID" adds 8, so the result would be
    // 2 over DOS_PATH_MAX. The merge must refuse it and keep the earlier path whole.
    std::string dir = "/" + std::string(DOS_PATH_MAX - 8, 'd') + "/";
    EXPECT_EQ(-1, file_merge((dir + "name").c_str()));
    EXPECT_STREQ("keep.MID", file_path());
}

TEST_F(FileSelTest, ExistingDirectoryNameIsMovedInto) {
    t.mkdir("sub");
    // No slash ends this name, so only a look at the disk can tell that it is a directory; without
    // one the result would be "sub.MID" and 0.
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
    // The blank compared after "*.*" proves that nothing of the longer sub/ path, shown before
    // "..", is left on the row.
    EXPECT_EQ("PATH = " + t.path + "*.* ", hl_text(1, 3, 7 + int(t.path.size()) + 4));
}

TEST_F(FileSelTest, ListsMidFilesInFiveColumns) {
    for (const char* n : {"a1.mid", "a2.MID", "a3.mid", "a4.mid", "a5.mid", "a6.mid", "a7.rmi", "b.txt"})
        t.write(n, "");
    t.mkdir("X.MID");
    hl_key(KEY_ESC);
    EXPECT_EQ(1, file_select(" LOAD "));
    EXPECT_EQ(" LOAD ", hl_text(2, 1, 6));
    EXPECT_EQ("File Name:", hl_text(1, 2, 10));
    EXPECT_EQ("PATH = " + t.path + "*.*", hl_text(1, 3, 7 + int(t.path.size()) + 3));
    const char* want[] = {"a1.mid", "a2.MID", "a3.mid", "a4.mid", "a5.mid"};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(want[k], hl_text(k * 15 + 1, 4, 6));
    EXPECT_EQ("a6.mid         a7.rmi         ", hl_text(1, 5, 30)); // a RIFF MIDI file too
    EXPECT_EQ(std::string(80, ' '), hl_row(6));                     // neither b.txt nor the directory X.MID
}

TEST_F(FileSelTest, PicksTheSeventhName) {
    for (const char* n : {"a1.mid", "a2.mid", "a3.mid", "a4.mid", "a5.mid", "a6.mid", "a7.mid"})
        t.write(n, "");
    // The first DOWN only moves from the name field to entry 0. The second goes one row down, five
    // names on, to entry 5, and RIGHT reaches entry 6, a7.mid, at column 16 of row 5.
    hl_keys({KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_RETURN});
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "a7.mid", path());
    EXPECT_EQ(0xE1, hl_attr(16, 5)); // the bar is gone again
}

TEST_F(FileSelTest, ListMovesStayInsideTheList) {
    for (const char* n : {"a1.mid", "a2.mid", "a3.mid"})
        t.write(n, "");
    // All three names share one row, so DOWN finds no row below. From entry 0 the first two RIGHTs
    // reach entry 2, and the third has nowhere to go.
    hl_keys({KEY_DOWN, KEY_UP, KEY_LEFT, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RETURN});
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "a3.mid", path());
}

struct PageCase {
    std::vector<uint16_t> keys; // RETURN follows
    int pick;                   // the number of the name taken (the names are s1000.mid ...)
    const char* mark;           // columns 71-80 of row 3
};

// 330 names: four pages of 100, 100, 100 and 30. ROLL DOWN / ROLL UP turn whole pages, in the name field
// too; the bar leaving a page turns it; row 3 marks the pages before and after.
TEST_F(FileSelTest, PagesReachEveryName) {
    for (int k = 0; k < 330; ++k)
        t.write("s" + std::to_string(1000 + k) + ".mid", "");
    std::vector<uint16_t> down_20(20, KEY_DOWN), down_5(5, KEY_DOWN);
    const uint16_t DN = KEY_ROLLDOWN, UP = KEY_ROLLUP;
    const PageCase cases[] = {
        {{KEY_DOWN}, 0, "   more >>"},
        {{KEY_DOWN, UP, KEY_UP, KEY_LEFT}, 0, "   more >>"},
        {[&] {
             auto k = down_20;
             k.insert(k.begin(), KEY_DOWN);
             return k;
         }(),
         100, "<< more >>"},
        {{KEY_DOWN, DN, DN, DN, DN}, 300, "<< more   "},
        {{DN, DN, DN, KEY_DOWN, KEY_LEFT}, 299, "<< more >>"},
        {{DN, UP, UP, KEY_DOWN, KEY_RIGHT}, 1, "   more >>"},
        {{KEY_DOWN, DN, DN, DN, KEY_UP}, 295, "<< more >>"},
        {[&] {
             std::vector<uint16_t> k{DN, DN, DN, KEY_DOWN};
             k.insert(k.end(), down_5.begin(), down_5.end()); // 325; one more finds nothing below
             k.insert(k.end(), {KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT});
             return k;
         }(),
         329, "<< more   "},
    };
    for (const PageCase& c : cases) {
        for (uint16_t k : c.keys)
            hl_key(k);
        hl_key(KEY_RETURN);
        EXPECT_EQ(0, file_select(" LOAD "));
        std::string want = "s" + std::to_string(1000 + c.pick) + ".mid";
        EXPECT_EQ(t.path + want, path()) << want;
        EXPECT_EQ(c.mark, hl_text(71, 3, 10)) << want;
        EXPECT_EQ(0, hl_keys_left()) << want;
        file_merge(t.path.c_str());
    }
    // The last page shown: 30 names on rows 4-9, nothing of the full pages below them.
    EXPECT_EQ("s1300.mid", hl_text(1, 4, 9));
    EXPECT_EQ("s1325.mid", hl_text(1, 9, 9));
    EXPECT_EQ(std::string(80, ' '), hl_row(10));
    EXPECT_EQ(std::string(80, ' '), hl_row(24));
    EXPECT_EQ(std::string(80, ' '), hl_row(25));
    EXPECT_EQ(0, hl_starved());
}

TEST_F(FileSelTest, DownFromTheLastRowTurnsToAShortPage) {
    for (int k = 0; k < 102; ++k)
        t.write("s" + std::to_string(1000 + k) + ".mid", "");
    hl_keys({KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT});
    for (int k = 0; k < 20; ++k) // to entry 99, then below it: entry 104 does not exist, 101 is the last
        hl_key(KEY_DOWN);
    hl_key(KEY_RETURN);
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "s1101.mid", path());
    EXPECT_EQ("s1100.mid      s1101.mid", hl_text(1, 4, 24));
    EXPECT_EQ(std::string(80, ' '), hl_row(5));
}

TEST_F(FileSelTest, OnePageHasNoMarkAndTheWholePath) {
    t.write("a.mid", "");
    hl_keys({KEY_ROLLDOWN, KEY_ROLLUP, KEY_DOWN, KEY_RETURN});
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "a.mid", path());
    std::string row3 = "PATH = " + t.path + "*.*";
    // The whole row is compared, so a page mark in columns 71-80 would fail here. The ROLL keys
    // have no page to turn to and leave the name field as it was.
    EXPECT_EQ(row3 + std::string(80 - row3.size(), ' '), hl_row(3));
}

TEST_F(FileSelTest, Row25HoldsNoNameOfAnEarlierListing) {
    // Row 25 is the last row of a full page. A listing with one name writes row 4 only, so these
    // cells go blank only if the selector clears the full list area.
    scr_fill(1, 25, 'x', 80);
    t.write("one.mid", "");
    hl_key(KEY_ESC);
    EXPECT_EQ(1, file_select(" LOAD "));
    EXPECT_EQ(std::string(80, ' '), hl_row(25));
}

TEST_F(FileSelTest, TypedNameGetsMidExtension) {
    EXPECT_EQ(t.path + "TEST.MID", save_typed("TEST.TXT"));
}

TEST_F(FileSelTest, BlanksAroundATypedNameGo) {
    // RIGHT at the end of the field adds a blank; the name inside keeps its own.
    hl_type("  my song");
    hl_keys({KEY_RIGHT, KEY_RIGHT, KEY_RETURN});
    EXPECT_EQ(0, file_select(" SAVE "));
    EXPECT_EQ(t.path + "my song.MID", path());
}

TEST_F(FileSelTest, TypedDirectoryListsAgainThenPick) {
    t.mkdir("midi");
    t.write("midi/SONG.MID", "");
    t.write("top.mid", "");
    // The typed directory is merged into the path and listed instead of being taken as a file. The
    // DOWN after it therefore enters the new listing, where top.mid no longer appears.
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
    // The empty name took NONAME off the path. ESC leaves that change in place but does not take
    // a.mid, though the bar was on it.
    EXPECT_EQ(t.path + ".MID", path());

    hl_keys({'a', KEY_ESC});
    EXPECT_EQ(1, file_select(" LOAD "));
}

TEST_F(FileSelTest, DownInAnEmptyListGoesToTheNameField) {
    // With no name to put the bar on, the 'n' after DOWN still has to land in the name field.
    hl_keys({KEY_DOWN, 'n', KEY_RETURN});
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "n.MID", path());
}

// A name longer than its column keeps its first cells, a mark and its last cells, never half of a
// double-byte character; picking it takes the whole name.
TEST_F(FileSelTest, LongNamesShowTheirStartAndEnd) {
    const char* names[] = {"a_very_long_file_name.mid",
                           "hi_division.mid",
                           "take_version_10.mid",
                           "take_version_11.mid",
                           "\xe6\x9b\xb2.mid",
                           "\xe6\x9b\xb2\xe6\x9b\xb2\xe6\x9b\xb2\xe6\x9b\xb2\xe6\x9b\xb2\xe6\x9b\xb2.mid",
                           "exactly_14.mid"};
    for (const char* n : names)
        t.write(n, "");
    hl_keys({KEY_DOWN, KEY_RETURN});
    EXPECT_EQ(0, file_select(" LOAD "));
    EXPECT_EQ(t.path + "a_very_long_file_name.mid", path());
    // A column shows at most 14 cells: the first 6, the mark and the last 7. The tail keeps
    // versions 10 and 11 apart, and a name of exactly 14 is shown whole.
    EXPECT_EQ("a_very~ame.mid exactly_14.mid hi_div~ion.mid take_v~_10.mid take_v~_11.mid ",
              hl_text(1, 4, 75));
    // In Shift-JIS: one character, and six (three show at the start, one at the end).
    EXPECT_EQ("\x8b\xc8.mid", hl_text(1, 5, 6));
    // The last 7 cells would begin with half a character, so only 6 are shown and the name ends
    // one cell short.
    EXPECT_EQ("\x8b\xc8\x8b\xc8\x8b\xc8~\x8b\xc8.mid ", hl_text(16, 5, 14));
}

TEST_F(FileSelTest, JapaneseNamesTypedInShiftJis) {
    // Typed Shift-JIS is turned back into the file system's UTF-8.
    EXPECT_EQ(t.path + "\xe6\x9b\xb2.MID", save_typed("\x8b\xc8"));
}

TEST_F(FileSelTest, LongPathShowsItsEnd) {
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
    EXPECT_EQ(1, file_next_mid(pattern.c_str(), &e, &state));
    EXPECT_STREQ("a.mid", e.name);
    // The result is the entry's place in the directory with skipped entries counted: b.mid is 2,
    // c.txt is 3 and d.MID is 4. state carries that place from call to call, so it must start at 0
    // and be left alone between calls.
    EXPECT_EQ(4, file_next_mid(pattern.c_str(), &e, &state));
    EXPECT_STREQ("d.MID", e.name);
    EXPECT_EQ(-1, file_next_mid(pattern.c_str(), &e, &state));
    EXPECT_EQ(-1, state);
}

// Typed letters in the list jump to the next name that starts with them (either case, Shift-JIS too),
// across pages; the same letter again steps on. A start of no name goes on in the name field, so that
// RETURN never takes another file than the one typed.
TEST_F(FileSelTest, TypeAheadJumpsToTheNameTyped) {
    for (int k = 0; k < 120; ++k)
        t.write("s" + std::to_string(1000 + k) + ".mid", "");
    t.write("Beta.mid", "12345");
    t.write("beta2.mid", "");
    t.write("\xe6\x9b\xb2" "070.mid", ""); // a Japanese name (UTF-8 on the disk)
    const struct {
        std::vector<uint16_t> keys; // after DOWN into the list; RETURN follows
        std::string want;
    } cases[] = {
        {{'b'}, "beta2.mid"},       // the next name after the highlighted one
        {{'b', 'b'}, "Beta.mid"}, // the same letter again steps on, and round
        {{'b', 'e', 't', 'a', '2'}, "beta2.mid"},
        {{'s', '1', '1', '1', '5'}, "s1115.mid"},
        {{0x8B, 0xC8, '0'}, "\xe6\x9b\xb2" "070.mid"},
        {{'x', 'y'}, "xy.MID"}, // no name starts so: what was typed goes on in the name field
        {{'b', 'e', 't', 'x', KEY_BS, 'a', '3'}, "beta3.MID"},
        {{'S', '1', '0', '0', '0', KEY_RIGHT}, "s1001.mid"},
    };
    for (const auto& c : cases) {
        hl_key(KEY_DOWN);
        for (uint16_t k : c.keys)
            hl_key(k);
        hl_key(KEY_RETURN);
        EXPECT_EQ(0, file_select(" LOAD "));
        EXPECT_EQ(t.path + c.want, path());
        file_merge(t.path.c_str());
    }
    hl_keys({KEY_DOWN, KEY_ESC});
    file_select(" LOAD ");
    EXPECT_EQ(std::string(80, ' '), hl_row(24)); // cleared on the way out
}

} // namespace
