#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"


namespace {
const std::string kBanner = "\n\nZentrok utility v3.767b1\n\n";
const std::string kUsage =
    "USAGE:  zentrok.exe {a,d} <file.in> <file.out>\n"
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
