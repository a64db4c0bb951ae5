/*
 * Feeds tables of command lines to zkt_parse_args and checks the result code, the option fields
 * and the file names that come back. A row goes through Parsed, which builds an argument vector,
 * lends the parser storage for the names and keeps the outcome for the test body to compare. The
 * parser's question whether a path exists is answered by a stub, so the outcome does not depend on
 * the disk. One test covers the one-letter options, one the input port and thru, one the long
 * options with their shell settings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"

namespace {

// Just one path exists here. That is what makes "/existing" a file name while "/songs", of the
// same shape, is read as option letters and ends in an error.
int16_t exists_stub(const char* path) {
    return std::strcmp(path, "/existing") == 0;
}

// The command line "zkt argv..." as zkt_parse_args reads it, and the arguments as one line for messages.
struct Parsed {
    // The casts only fit the parser's char* argv; the strings are literals, so writing through
    // them would be undefined. Element 0 is the program name, so an empty row still gives an argc
    // of 1, and no expected name list contains it.
    explicit Parsed(const std::vector<const char*>& argv) {
        std::vector<char*> full{const_cast<char*>("zkt")};
        for (const char* a : argv) {
            full.push_back(const_cast<char*>(a));
            shown += std::string(a) + " ";
        }
        // One slot per argument, program name included, is enough even if all of them are names.
        // The resize has to come before data(), since growing the vector later could move the
        // slots. A copied Parsed would still point at the first one's slots.
        names.resize(full.size());
        args.names = names.data();
        result = zkt_parse_args(int(full.size()), full.data(), &args, exists_stub);
    }
    ZktArgs args{};
    std::vector<const char*> names;
    std::string shown;
    int16_t result;
};

// The fields after argv are expected values. A null out_file or port means the option was not
// given. if_type is compared on errors too: "/I5x" fails at the x but has already set 5.
struct ArgsCase {
    std::vector<const char*> argv;
    int16_t result;
    int16_t if_type;
    std::vector<std::string> names;
    const char* out_file;
    const char* port;
};

TEST(CommandLine, Table) {
    const ArgsCase cases[] = {
        {{}, ZKT_ARGS_RUN, 1, {}, nullptr, nullptr},
        {{"/?"}, ZKT_ARGS_HELP, 1, {}, nullptr, nullptr},
        {{"/x"}, ZKT_ARGS_ERROR, 1, {}, nullptr, nullptr},
        {{"/i0"}, ZKT_ARGS_RUN, 0, {}, nullptr, nullptr},
        {{"/I9"}, ZKT_ARGS_RUN, 9, {}, nullptr, nullptr},
        {{"/IA"}, ZKT_ARGS_RUN, 'A' - 0x30, {}, nullptr, nullptr},
        {{"/I5?"}, ZKT_ARGS_HELP, 5, {}, nullptr, nullptr},
        {{"/I5x"}, ZKT_ARGS_ERROR, 5, {}, nullptr, nullptr},
        {{"/I"}, ZKT_ARGS_ERROR, 1, {}, nullptr, nullptr},
        {{"/I0I"}, ZKT_ARGS_ERROR, 0, {}, nullptr, nullptr},
        {{"/"}, ZKT_ARGS_RUN, 1, {"/"}, nullptr, nullptr},
        {{"-"}, ZKT_ARGS_RUN, 1, {"-"}, nullptr, nullptr},
        {{"-I0"}, ZKT_ARGS_RUN, 0, {}, nullptr, nullptr},
        {{"-?"}, ZKT_ARGS_HELP, 1, {}, nullptr, nullptr},
        {{"/home/u/song"}, ZKT_ARGS_RUN, 1, {"/home/u/song"}, nullptr, nullptr},
        {{"/existing"}, ZKT_ARGS_RUN, 1, {"/existing"}, nullptr, nullptr},
        {{"/songs"}, ZKT_ARGS_ERROR, 1, {}, nullptr, nullptr}, // no such path: option letters
        {{"song"}, ZKT_ARGS_RUN, 1, {"song"}, nullptr, nullptr},
        {{"a", "/I5", "dir/", "b"}, ZKT_ARGS_RUN, 5, {"a", "dir/", "b"}, nullptr, nullptr},
        {{"/i0", "/I6"}, ZKT_ARGS_RUN, 6, {}, nullptr, nullptr},
        {{"/Ocap.txt", "/P128:0"}, ZKT_ARGS_RUN, 1, {}, "cap.txt", "128:0"},
        {{"-I0ocap/x.txt"}, ZKT_ARGS_RUN, 0, {}, "cap/x.txt", nullptr},
        {{"/I0ocap/x.txt"}, ZKT_ARGS_RUN, 1, {"/I0ocap/x.txt"}, nullptr, nullptr}, // a second "/": a path
        {{"-pFluid Synth:0"}, ZKT_ARGS_RUN, 1, {}, nullptr, "Fluid Synth:0"},
        {{"/O"}, ZKT_ARGS_ERROR, 1, {}, nullptr, nullptr},
        {{"/P"}, ZKT_ARGS_ERROR, 1, {}, nullptr, nullptr},
        {{"/x", "/?"}, ZKT_ARGS_ERROR, 1, {}, nullptr, nullptr},
    };
    for (const ArgsCase& c : cases) {
        Parsed p(c.argv);
        const ZktArgs& args = p.args;
        const std::vector<const char*>& names = p.names;
        const std::string& shown = p.shown;
        EXPECT_EQ(c.result, p.result) << shown;
        EXPECT_EQ(c.if_type, args.if_type) << shown;
        // Stops at nnames because the slots behind it are still null, and building a std::string
        // from a null pointer is undefined.
        EXPECT_EQ(c.names, std::vector<std::string>(names.begin(), names.begin() + args.nnames)) << shown;
        // EXPECT_STREQ takes two nulls as equal and a null as different from any text; EXPECT_EQ
        // would compare addresses.
        EXPECT_STREQ(c.out_file, args.out_file) << shown;
        EXPECT_STREQ(c.port, args.port) << shown;
    }
}

// N takes the rest of its argument, so "/I5N-" gives the port text "-". T needs a "-" right behind
// it, and more letters may follow, as in "-t-I5".
TEST(CommandLine, InputPortAndThru) {
    const struct {
        std::vector<const char*> argv;
        int16_t result;
        const char* in_port;
    } cases[] = {
        {{}, ZKT_ARGS_RUN, nullptr},
        {{"/N24:0"}, ZKT_ARGS_RUN, "24:0"},
        {{"-nKeyStation 49"}, ZKT_ARGS_RUN, "KeyStation 49"},
        {{"/N-", "/P128:0"}, ZKT_ARGS_RUN, "-"},
        {{"/I5N-"}, ZKT_ARGS_RUN, "-"},
        {{"/N"}, ZKT_ARGS_ERROR, nullptr},
    };
    for (const auto& c : cases) {
        Parsed p(c.argv);
        EXPECT_EQ(c.result, p.result) << p.shown;
        EXPECT_STREQ(c.in_port, p.args.in_port) << p.shown;
        // Thru stays on unless "/T-" turns it off, also when the parse fails on a bare "/N".
        EXPECT_EQ(p.args.thru, 1) << p.shown;
    }
    const struct {
        std::vector<const char*> argv;
        int16_t result;
        int16_t thru;
    } thru_cases[] = {
        {{"/T-"}, ZKT_ARGS_RUN, 0},
        {{"-t-I5"}, ZKT_ARGS_RUN, 0},
        {{"/T"}, ZKT_ARGS_ERROR, 1},
        {{"/T+"}, ZKT_ARGS_ERROR, 1},
    };
    for (const auto& c : thru_cases) {
        Parsed p(c.argv);
        EXPECT_EQ(c.result, p.result) << p.shown;
        EXPECT_EQ(c.thru, p.args.thru) << p.shown;
    }
}

// The shell values are given by position, so they must follow the field order of ShellArgs. Format
// uses -1 for not given because 0 is a format one can ask for; jobs uses 0, which "-j" refuses.
struct LongCase {
    std::vector<const char*> argv;
    int16_t result;
    ShellArgs shell; // command, json, format, out_dir, jobs
    std::vector<std::string> names;
};

// A value may stand apart or be attached: "-j 4", "-j8", "--format=1". Repeating a command is
// accepted, a second different one is a usage error that keeps the first. A refused value leaves
// its field as it was: "--format 2" still shows -1.
TEST(CommandLine, LongOptions) {
    const LongCase cases[] = {
        {{"--render", "a.mid", "a.wav"}, ZKT_ARGS_RUN, {SHELL_RENDER, 0, -1, nullptr, 0}, {"a.mid", "a.wav"}},
        {{"a.mid", "b.mid", "--render", "-d", "out", "-j", "4"}, ZKT_ARGS_RUN, {SHELL_RENDER, 0, -1, "out", 4},
         {"a.mid", "b.mid"}},
        {{"--render", "-j8", "-dout", "a.mid"}, ZKT_ARGS_RUN, {SHELL_RENDER, 0, -1, "out", 8}, {"a.mid"}},
        {{"--play", "/I5", "a.mid"}, ZKT_ARGS_RUN, {SHELL_PLAY, 0, -1, nullptr, 0}, {"a.mid"}},
        {{"--info", "--json", "a.mid"}, ZKT_ARGS_RUN, {SHELL_INFO, 1, -1, nullptr, 0}, {"a.mid"}},
        {{"--save-as", "a.mid", "b.mid", "--format", "0"}, ZKT_ARGS_RUN, {SHELL_SAVE_AS, 0, 0, nullptr, 0},
         {"a.mid", "b.mid"}},
        {{"--save-as", "--format=1", "a.mid", "b.mid"}, ZKT_ARGS_RUN, {SHELL_SAVE_AS, 0, 1, nullptr, 0},
         {"a.mid", "b.mid"}},
        {{"--info", "--info", "a.mid"}, ZKT_ARGS_RUN, {SHELL_INFO, 0, -1, nullptr, 0}, {"a.mid"}},
        {{"--help"}, ZKT_ARGS_HELP, {SHELL_NONE, 0, -1, nullptr, 0}, {}},
        {{"--info", "--play", "a.mid"}, ZKT_ARGS_USAGE, {SHELL_INFO, 0, -1, nullptr, 0}, {}},
        {{"--save-as", "--format", "2"}, ZKT_ARGS_USAGE, {SHELL_SAVE_AS, 0, -1, nullptr, 0}, {}},
        {{"--save-as", "--format"}, ZKT_ARGS_USAGE, {SHELL_SAVE_AS, 0, -1, nullptr, 0}, {}},
        {{"--render", "-j", "0"}, ZKT_ARGS_USAGE, {SHELL_RENDER, 0, -1, nullptr, 0}, {}},
        {{"--render", "-j", "x"}, ZKT_ARGS_USAGE, {SHELL_RENDER, 0, -1, nullptr, 0}, {}},
        {{"--render", "-d"}, ZKT_ARGS_USAGE, {SHELL_RENDER, 0, -1, nullptr, 0}, {}},
        {{"--rendering"}, ZKT_ARGS_USAGE, {SHELL_NONE, 0, -1, nullptr, 0}, {}},
        {{"--json", "a.mid"}, ZKT_ARGS_USAGE, {SHELL_NONE, 1, -1, nullptr, 0}, {"a.mid"}}, // no command
        {{"-d", "out"}, ZKT_ARGS_USAGE, {SHELL_NONE, 0, -1, "out", 0}, {}},
    };
    for (const LongCase& c : cases) {
        Parsed p(c.argv);
        const ZktArgs& args = p.args;
        const std::vector<const char*>& names = p.names;
        const std::string& shown = p.shown;
        EXPECT_EQ(c.result, p.result) << shown;
        EXPECT_EQ(c.shell.command, args.shell.command) << shown;
        EXPECT_EQ(c.shell.json, args.shell.json) << shown;
        EXPECT_EQ(c.shell.format, args.shell.format) << shown;
        EXPECT_STREQ(c.shell.out_dir, args.shell.out_dir) << shown;
        EXPECT_EQ(c.shell.jobs, args.shell.jobs) << shown;
        // A problem must be set on a usage error and must be null on a run or help result.
        EXPECT_EQ(c.result == ZKT_ARGS_USAGE, args.problem != nullptr) << shown;
        // Names count only for a run; in the usage rows that column is not compared, whether it is
        // empty or filled.
        if (c.result == ZKT_ARGS_RUN) {
            EXPECT_EQ(c.names, std::vector<std::string>(names.begin(), names.begin() + args.nnames)) << shown;
        }
    }
}

} // namespace
