// An existing output of the other kind, through the built program: a packed file never
// replaces a list, a list never replaces a packed file, and the file refused keeps every
// byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "format/packed_file.h"
#include "tests/test_support.h"

namespace {

using test_support::read_file;
using test_support::run_zentrok;
using test_support::TempDir;
using test_support::write_file;

// The status starts at -1, so a run that never sets it fails the check. Refused runs pass through
// here too: the program must exit with 0 even when it declines to write, so callers tell a refusal
// from a success by the returned console text.
std::string run(const std::string& args) {
    int status = -1;
    const std::string console = run_zentrok(args, &status);
    EXPECT_EQ(status, 0) << args;
    return console;
}

// The temporary files that runs left in `dir`.
int temporaries_in(const TempDir& dir) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // The comparison adds 1 or 0. The marker may stand anywhere in the name, and
        // subdirectories are not searched.
        count += entry.path().filename().string().find(".zentrok-") != std::string::npos;
    }
    return count;
}

class OutputKind : public testing::Test {
protected:
    // The packed file is made by the program itself from the numbers 1 to 3000, one per line. The
    // ASSERT ends the test here if packing fails, since the cases would otherwise read a missing
    // or partial file.
    void SetUp() override {
        std::string list;
        for (int n = 1; n <= 3000; ++n) list += std::to_string(n) + "\n";
        write_file(list_, list);
        ASSERT_NE(run("a '" + list_ + "' '" + packed_ + "'").find("Wrote 416 Lychrels"),
                  std::string::npos);
    }

    // Must stay the first member: the paths below are initialised from it, in order of
    // declaration.
    TempDir dir_;
    std::string list_ = dir_.file("list.txt");
    std::string packed_ = dir_.file("list.ztk");
    std::string out_ = dir_.file("out");
};

TEST_F(OutputKind, AFileOfTheOtherKindIsRefusedAndKeptAndAnEmptyOneIsReplaced) {
    const std::string head(zentrok::kInfoTextHead);
    // The info block alone is the shortest packed file; one byte less is no packed file.
    std::string info_block = head;
    // Pads the head with 0x1A bytes up to the full block size. The cut block keeps the same head,
    // so its length alone makes it count as no packed file.
    info_block.resize(zentrok::kInfoBlockSize, '\x1A');
    const std::string cut_block = info_block.substr(0, zentrok::kInfoBlockSize - 1);
    const std::string packed_message = "Cannot replace \"" + out_ +
                                       "\" with a packed file: it is not one (a list, say). Name "
                                       "another output, or remove it first.\n";
    const std::string list_message = "Cannot replace \"" + out_ +
                                     "\" with a list: it is a packed file. Name another "
                                     "output, or remove it first.\n";
    const struct {
        const char* what;
        char mode;
        std::string existing;
        bool refused;
    } cases[] = {
        {"a list under a packed file", 'a', "196\n295\n394\n", true},
        {"other bytes under a packed file", 'a', std::string(600, '\x1A'), true},
        {"a cut info block under a packed file", 'a', cut_block, true},
        {"a packed file under a packed file", 'a', "(the packed file)", false},
        {"an info block under a packed file", 'a', info_block, false},
        {"an empty file under a packed file", 'a', "", false},
        {"a packed file under a list", 'd', "(the packed file)", true},
        {"an info block under a list", 'd', info_block, true},
        {"a cut info block under a list", 'd', cut_block, false},
        {"a list under a list", 'd', "196\n", false},
        {"an empty file under a list", 'd', "", false},
        {"a packed file under the members", 'e', "(the packed file)", true},
        {"a list under the members", 'e', "196\n", false},
        {"a packed file under a work list", 'w', "(the packed file)", true},
        {"a list under a work list", 'w', "196\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The placeholder stands for the bytes SetUp packed, which are read only now; other cases
        // hold their bytes literally.
        const std::string existing =
            c.existing == "(the packed file)" ? read_file(packed_) : c.existing;
        write_file(out_, existing);
        const std::string input = c.mode == 'a' ? list_ : c.mode == 'w' ? "3" : packed_;
        const std::string console =
            run(std::string(1, c.mode) + " '" + input + "' '" + out_ + "'");
        // Only mode 'a' writes a packed file. The other three write text, so they share the list
        // message.
        const std::string& message = c.mode == 'a' ? packed_message : list_message;
        if (c.refused) {
            // The message must follow the dots after one blank line and be followed by another, so
            // extra text in between fails too.
            EXPECT_NE(console.find("...\n\n" + message + "\n\n"), std::string::npos) << console;
            EXPECT_EQ(console.find("Wrote"), std::string::npos) << console;
            EXPECT_EQ(read_file(out_), existing);
        } else {
            EXPECT_NE(console.find("Wrote "), std::string::npos) << console;
            // For a packed file under a packed file, both come from the same list, so this also
            // relies on two packings differing in some byte.
            EXPECT_NE(read_file(out_), existing);
        }
        EXPECT_EQ(temporaries_in(dir_), 0);
    }
}

#ifndef _WIN32
TEST_F(OutputKind, ALinkIsJudgedByItsTarget) {
    const std::string link = dir_.file("link");
    // The target is relative, so it resolves against the link's own directory and means out_.
    std::filesystem::create_symlink("out", link);
    const struct {
        char mode;
        std::string input;
        std::string target;  // what the link's target holds
        bool refused;
    } cases[] = {
        {'a', list_, "196\n", true},
        {'d', packed_, read_file(packed_), true},
        {'a', list_, read_file(packed_), false},
        {'d', packed_, "196\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.mode) + (c.refused ? " refused" : " replaced"));
        // Resets the target before each case, as an earlier run may have replaced its content.
        write_file(out_, c.target);
        const std::string console = run(std::string(1, c.mode) + " '" + c.input + "' '" + link + "'");
        // The message must name the link as given on the command line, not its target. Comparing
        // with the flag checks both directions: the text is present when refused and absent when
        // replaced.
        EXPECT_EQ(console.find("Cannot replace \"" + link + "\" with a ") != std::string::npos,
                  c.refused)
            << console;
        EXPECT_EQ(read_file(out_) == c.target, c.refused);
        // Renaming a finished temporary file onto the link's path would turn the link into a
        // regular file; the new content has to reach the target instead.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}
#endif

}  // namespace
