#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"


namespace {
const std::string kBanner = "\n\nZentrok utility v3.767b1\n\n";
const std::string kUsage =
    "USAGE:  zentrok.exe {a,d} <file.in> <file.out>\n"
    "        zentrok.exe c <list.txt|packed.ztk> <out.ztk> [<range> ...] [cap=<steps>]\n"
    "        zentrok.exe s <packed.ztk> <out.ztk>\n"
    "        zentrok.exe l <packed.ztk>\n"
    "        zentrok.exe q <packed.ztk> <number> [<number> ...]\n"
    "        zentrok.exe e <packed.ztk> <list.txt> [<largest>]\n"
    "        zentrok.exe m <a.ztk> <b.ztk> [<more.ztk> ...] <out.ztk>\n"
    "        zentrok.exe i <a.ztk> <b.ztk> [<more.ztk> ...] <out.ztk>\n"
    "        zentrok.exe x <a.ztk> <b.ztk> [<more.ztk> ...] <out.ztk>\n"
    "        zentrok.exe w <digits> <list.txt> [<from> <to>]\n\n\n";
}  // namespace

TEST(Entry, PrintsTheUsageWhenNoModeIsChosen) {
    test_support::TempDir dir;
    const std::string in = dir.file("in.txt");
    const std::string out = dir.file("out.ztk");
    test_support::write_file(in, "196\n");
    const std::string cases[] = {
        "",
        "a",
        "a '" + in + "'",
        "y '" + in + "' '" + out + "'",
        "x '" + in + "' '" + out + "'",  // one input
        "w '" + out + "'",               // no digit count
        "'' '" + in + "' '" + out + "'",
        "ba '" + in + "' '" + out + "'",
    };
    for (const std::string& args : cases) {
        int status = -1;
        EXPECT_EQ(test_support::run_zentrok(args, &status), kBanner + kUsage) << args;
        EXPECT_EQ(status, 0) << args;
        EXPECT_FALSE(test_support::file_exists(out)) << args;
    }
}

TEST(Entry, ChoosesTheModeByTheFirstCharacterOnly) {
    test_support::TempDir dir;
    const std::string missing = dir.file("missing");
    const std::string out = dir.file("out");
    struct Case {
        const char* mode;
        std::string driver_lines;
    };
    const Case cases[] = {
        {"d", "decompressing \"" + missing + "\" to \"" + out + "\"...\n\n"},
        {"Dx", "decompressing \"" + missing + "\" to \"" + out + "\"...\n\n"},
        {"a", "compressing \"" + missing + "\" to \"" + out + "\"...\n\n"},
        {"abc", "compressing \"" + missing + "\" to \"" + out + "\"...\n\n"},
        {"A", "compressing \"" + missing + "\" to \"" + out + "\"...\n\n"},
    };
    for (const Case& c : cases) {
        int status = -1;
        const std::string output = test_support::run_zentrok(
            std::string(c.mode) + " '" + missing + "' '" + out + "' ignored extra", &status);
        EXPECT_EQ(output, kBanner + c.driver_lines + "Cannot open \"" + missing +
                              "\" for input.\n(No such file or directory)\n\n\n")
            << c.mode;
        EXPECT_EQ(status, 0) << c.mode;
        EXPECT_FALSE(test_support::file_exists(out)) << c.mode;
    }
}

#ifndef _WIN32
// The console goes to the standard error only when a mode's own output argument names the
// standard output: l and q have none, so their lines stay on the standard output, also
// when "-" stands among their arguments as an input or a number; m, i and x route by
// their last argument, which alone is their output.
TEST(Entry, RoutesTheConsoleByTheOutputArgumentOfEachMode) {
    test_support::TempDir dir;
    const std::string file = dir.file("f.ztk");
    test_support::write_file(file, test_support::packed_file(test_support::codes_of({195}), 1));
    const struct {
        std::string args;
        std::string on_standard_output;  // a line of the console there, empty for none
    } cases[] = {
        {"q '" + file + "' - 196", "-: not a number\n196: stored\n\nFound 1 / 2 numbers in"},
        {"q '" + file + "' 196 /dev/stdout", "196: stored\n/dev/stdout: not a number\n"},
        {"m '" + file + "' - '" + dir.file("out.ztk") + "'", "Cannot read \"-\".\n"},
        {"m '" + file + "' '" + file + "' -", ""},
        {"e '" + file + "' - 196", ""},
        // c and s by their second argument: the file alone on the standard output; a "-"
        // after it is a word of c's search record, and s has none.
        {"c '" + file + "' -", ""},
        {"s '" + file + "' -", ""},
        {"c '" + file + "' '" + dir.file("c.ztk") + "' -", "\"-\" is no range of a search record"},
        {"s '" + file + "' '" + dir.file("s.ztk") + "' -", "\nWrote 1 Lychrels to"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string standard_output = test_support::run_shell(
            test_support::zentrok_command(c.args) + " </dev/null 2>/dev/null");
        if (c.on_standard_output.empty()) {
            EXPECT_EQ(standard_output.find("Zentrok utility"), std::string::npos) << standard_output;
        } else {
            EXPECT_EQ(standard_output.rfind(kBanner, 0), 0u) << standard_output;
            EXPECT_NE(standard_output.find(c.on_standard_output), std::string::npos)
                << standard_output;
        }
    }
}
#endif
