/*
 * Runs the DOS-style search pair dos_findfirst and dos_findnext against real files in a temporary
 * directory made anew for each test. The search helper drives one whole search and returns the
 * names in the order found, so comparing them with a literal list checks order as well as content.
 * Two tests call the pair directly, to look at an entry's fields and at what follows the last
 * match.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "dos/dir.h"
#include "dos/tmpdir.h"

namespace {

std::vector<std::string> search(const std::string& pattern, uint8_t attrib,
                                std::vector<uint8_t>* attrs = nullptr) {
    std::vector<std::string> names;
    DosDirEntry e;
    // Any nonzero result ends the loop, so a failed search and one without matches both give an
    // empty list.
    for (int16_t r = dos_findfirst(pattern.c_str(), attrib, &e); r == 0; r = dos_findnext(&e)) {
        names.push_back(e.name);
        if (attrs) attrs->push_back(e.attrib);
    }
    return names;
}

TEST(DirSearch, SortedWithDirectoriesUnderAttribute10h) {
    TmpDir t;
    t.write("b.mid", "xy");
    t.write("A.MID", "");
    t.write("noext", "");
    t.write(".hidden.mid", "");
    t.mkdir("sub.MID");
    // A FIFO is neither a regular file nor a directory; its name matches *.* but must stay out of
    // both lists.
    ASSERT_EQ(0, mkfifo(t.at("pipe.mid").c_str(), 0600));

    std::vector<uint8_t> attrs;
    EXPECT_EQ((std::vector<std::string>{"A.MID", "b.mid", "noext", "sub.MID"}),
              search(t.at("*.*"), DOS_A_SUBDIR, &attrs));
    EXPECT_EQ((std::vector<uint8_t>{DOS_A_ARCH, DOS_A_ARCH, DOS_A_ARCH, DOS_A_SUBDIR}), attrs);
    // Without the directory attribute only files are found.
    EXPECT_EQ((std::vector<std::string>{"A.MID", "b.mid", "noext"}), search(t.at("*.*"), 0));
}

TEST(DirSearch, WildcardsIgnoreCase) {
    TmpDir t;
    for (const char* n : {"song1.mid", "SONG2.MID", "song10.mid", "other.txt"})
        t.write(n, "");
    // Matching ignores case but sorting does not: 'S' (53h) comes before 's' (73h), and "song1."
    // before "song10" because '.' (2Eh) is below '0' (30h).
    EXPECT_EQ((std::vector<std::string>{"SONG2.MID", "song1.mid", "song10.mid"}), search(t.at("*.MID"), 0));
    EXPECT_EQ((std::vector<std::string>{"SONG2.MID", "song1.mid"}), search(t.at("song?.mid"), 0));
    EXPECT_EQ((std::vector<std::string>{"other.txt"}), search(t.at("OTHER.*"), 0));
    EXPECT_TRUE(search(t.at("*.xyz"), 0).empty());
}

TEST(DirSearch, EntryDescribesTheFile) {
    TmpDir t;
    t.write("ro.mid", "12345");
    ASSERT_EQ(0, chmod(t.at("ro.mid").c_str(), 0444));
    DosDirEntry e;
    ASSERT_EQ(0, dos_findfirst(t.at("*.*").c_str(), DOS_A_SUBDIR, &e));
    EXPECT_EQ(5u, e.size);
    EXPECT_EQ(DOS_A_ARCH | DOS_A_RDONLY, e.attrib);
    EXPECT_NE(0, e.wr_date);
    EXPECT_EQ(-1, dos_findnext(&e));
    EXPECT_EQ(-1, dos_findnext(&e));
}

TEST(DirSearch, MissingDirectoryFindsNothing) {
    TmpDir t;
    DosDirEntry e;
    EXPECT_EQ(-1, dos_findfirst(t.at("nodir/*.*").c_str(), DOS_A_SUBDIR, &e));
    EXPECT_EQ(-1, dos_findnext(&e));
}

} // namespace
