/*
 * Checks the path helpers and the file name conversion between UTF-8 and Shift-JIS. Splitting and
 * merging are tested as opposite steps over drive, directory, name and extension, while tidying
 * resolves dots in a directory string. The functions that can refuse their input return 0 or -1,
 * and the tests also pin what the output holds after a refusal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "dos/path.h"

namespace {

struct SplitCase {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
};

TEST(PathSplit, PartsOfTypicalPaths) {
    // The directory keeps its final slash and the extension its dot. The last dot of the final
    // component starts the extension, so a.b.mid gives a.b and .mid; a dot in the directory does
    // not count, nor does one that opens the name.
    const SplitCase cases[] = {
        {"NONAME.MID", "", "NONAME", ".MID"}, {"/home/u/songs/a.b.mid", "/home/u/songs/", "a.b", ".mid"},
        {"songs/", "songs/", "", ""},         {"/", "/", "", ""},
        {"noext", "", "noext", ""},           {"dir.x/name", "dir.x/", "name", ""},
        {".hidden", "", ".hidden", ""},       {"a/.hidden.mid", "a/", ".hidden", ".mid"},
        {"trailing.", "", "trailing", "."},   {"", "", "", ""},
    };
    for (const SplitCase& c : cases) {
        DosPathParts p;
        ASSERT_EQ(0, dos_path_split(c.path, &p)) << c.path;
        EXPECT_STREQ("", p.drive) << c.path;
        EXPECT_STREQ(c.dir, p.dir) << c.path;
        EXPECT_STREQ(c.name, p.name) << c.path;
        EXPECT_STREQ(c.ext, p.ext) << c.path;
    }
}

TEST(PathSplit, LongPathKeptWholeAndOverlongRefused) {
    std::string dir(300, 'd');
    std::string path = "/" + dir + "/" + std::string(200, 'n') + ".mid";
    DosPathParts p;
    ASSERT_EQ(0, dos_path_split(path.c_str(), &p));
    EXPECT_EQ("/" + dir + "/", std::string(p.dir));
    EXPECT_EQ(200u, std::string(p.name).size());

    // A path of DOS_PATH_MAX characters is already refused, and the name left in p by the split
    // above is emptied.
    std::string too_long(DOS_PATH_MAX, 'x');
    EXPECT_EQ(-1, dos_path_split(too_long.c_str(), &p));
    EXPECT_STREQ("", p.name);
}

TEST(PathMerge, JoinsPartsAndRefusesWhatDoesNotFit) {
    char out[16];
    EXPECT_EQ(0, dos_path_merge(out, sizeof out, "", "a/", "song", ".MID"));
    EXPECT_STREQ("a/song.MID", out);
    // Fifteen characters and the terminator fill the 16 bytes exactly.
    EXPECT_EQ(0, dos_path_merge(out, sizeof out, "", "", "123456789012345", ""));
    EXPECT_STREQ("123456789012345", out);
    // Here 2 + 13 + 4 characters and the terminator need 20 bytes; the buffer ends up empty, not
    // holding a shortened path.
    EXPECT_EQ(-1, dos_path_merge(out, sizeof out, "", "a/", "1234567890123", ".MID"));
    EXPECT_STREQ("", out);
}

TEST(PathTidy, DotsAndEmptyComponentsResolved) {
    // A .. removes the component before it, is dropped at the root, and stays where a relative
    // path has nothing left to remove: ../a/../../b/ becomes ../../b/.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"./", ""},
        {"a/b/../", "a/"},
        {"sub/../", ""},
        {"/tmp/x/./y//../", "/tmp/x/"},
        {"/../", "/"},
        {"/", "/"},
        {"../", "../"},
        {"../a/../../b/", "../../b/"},
        {"a/../../", "../"},
        {"./a/./", "a/"},
        {"a/b/..", "a/"},
        {"a/b", "a/b"},
        {"..a/b../", "..a/b../"},
    };
    for (const auto& [dir, want] : cases) {
        // Tidying rewrites the string in place, so each literal is first copied to a writable
        // buffer.
        char buf[64];
        std::strcpy(buf, dir);
        dos_path_tidy(buf);
        EXPECT_STREQ(want, buf) << dir;
    }
}

TEST(PathMid, ExtensionMatchedInAnyCase) {
    EXPECT_TRUE(dos_is_mid_name("A.MID"));
    EXPECT_TRUE(dos_is_mid_name("dir/a.mId"));
    // A bare extension matches here, although the split counts a leading dot as part of the name.
    EXPECT_TRUE(dos_is_mid_name(".MID"));
    EXPECT_FALSE(dos_is_mid_name("a.MIDI"));
    EXPECT_FALSE(dos_is_mid_name("MID"));
    EXPECT_FALSE(dos_is_mid_name("a.mi"));
}

} // namespace

namespace {

TEST(PathNames, FileNamesToShiftJisAndBack) {
    struct Case {
        const char* utf8;
        const char* sjis;
    } cases[] = {
        {"song.mid", "song.mid"},
        {"\xe6\x9b\xb2.mid", "\x8b\xc8.mid"}, // a kanji
        {"\xef\xbd\xb1", "\xb1"},             // half-width katakana
        {"a\xe9z", "a?z"},                    // a byte that is no UTF-8
        {"x\xf0\x9f\x8e\xb5y", "x?y"},        // a character Shift-JIS lacks
    };
    for (const Case& c : cases) {
        char out[32];
        dos_name_to_sjis(c.utf8, out, sizeof out);
        EXPECT_STREQ(c.sjis, out) << c.utf8;
    }
    // One byte for the a, two for the first kanji and one for the terminator use up all four.
    char small[4];
    dos_name_to_sjis("a\xe6\x9b\xb2\xe6\x9b\xb2", small, sizeof small);
    EXPECT_STREQ("a\x8b\xc8", small); // cut before a character that does not fit

    char back[32];
    EXPECT_EQ(0, dos_name_from_sjis("\x8b\xc8.mid", back, sizeof back));
    EXPECT_STREQ("\xe6\x9b\xb2.mid", back);
    // 0x82 opens a double-byte character that never ends, so the conversion fails and hands back
    // the original bytes.
    EXPECT_EQ(-1, dos_name_from_sjis("bad\x82", back, sizeof back));
    EXPECT_STREQ("bad\x82", back);
}

} // namespace
