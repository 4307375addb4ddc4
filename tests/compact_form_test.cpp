// The two forms of the packed file through the built program: over a table of lists,
// every mode gives the same from a compact file as from the standard one, c then s gives
// the file of a byte for byte, and m, i, x of compact inputs give the compact file of the
// same classes. Each form's runs take place in a folder of their own under the same
// relative names, as the info text holds the output path.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <zentrok/classes.h>

#include "format/compact_code.h"
#include "format/packed_file.h"
#include "tests/test_support.h"

#ifndef _WIN32

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The console of a run in `folder`, the Time figures of its progress lines masked.
std::string run_in(const std::string& folder, const std::string& args) {
    const std::string console =
        test_support::run_shell("cd '" + folder + "' && " + test_support::zentrok_command(args));
    std::string masked;
    const std::string time = "Time = ";
    std::size_t at = 0;
    for (std::size_t found; (found = console.find(time, at)) != std::string::npos;) {
        masked.append(console, at, found - at).append(time + "T");
        at = console.find('\n', found);
        if (at == std::string::npos) at = console.size();
    }
    return masked.append(console, at, std::string::npos);
}

std::string lines_of(const std::vector<std::string>& numbers) {
    std::string text;
    for (const std::string& number : numbers) text += number + "\n";
    return text;
}

// `count` numbers of `digits` digits (of 1 to 29 at random where 0), drawn from `seed`.
std::string random_list(int digits, int count, unsigned seed) {
    std::mt19937_64 draw(seed);
    std::vector<std::string> numbers;
    for (int n = 0; n < count; ++n) {
        const int length = digits != 0 ? digits : static_cast<int>(1 + draw() % 29);
        std::string number(1, static_cast<char>('1' + draw() % 9));
        while (static_cast<int>(number.size()) < length) number += static_cast<char>('0' + draw() % 10);
        numbers.push_back(number);
    }
    return lines_of(numbers);
}

// The lines of `text` kept each with the chance `share`, drawn from `seed`.
std::string thinned(const std::string& text, double share, unsigned seed) {
    std::mt19937_64 draw(seed);
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (static_cast<double>(draw() % 1000000) < share * 1e6) kept += line + "\n";
    }
    return kept;
}

struct NamedList {
    std::string name;
    std::string text;
};

// A few of the project's table of lists: the sample, golden lists, random numbers of 1 to
// 29 digits, all
// classes of seven digits (full blocks) and shares of them from dense to sparse, the
// classes of eight digits, and the empty list.
std::vector<NamedList> table_of_lists(const TempDir& dir) {
    std::vector<NamedList> lists;
    lists.push_back({"sample", read_file(ZENTROK_SOURCE_DIR "/examples/lychrel-candidates.txt")});
    for (const char* name : {"checkpoints", "repeats"}) {
        lists.push_back({std::string("golden-") + name,
                         read_file(std::string(ZENTROK_SOURCE_DIR "/tests/golden/") + name + ".txt")});
    }
    for (const int digits : {1, 13, 29}) {
        lists.push_back({"random-" + std::to_string(digits), random_list(digits, 300, static_cast<unsigned>(digits))});
    }
    lists.push_back({"random-mixed", random_list(0, 2000, 99)});
    const std::string all7 = dir.file("all-7.txt");
    run_in(dir.path().string(), "w 7 'all-7.txt'");
    const std::string classes7 = read_file(all7);
    lists.push_back({"dense-100", classes7});
    lists.push_back({"dense-99", thinned(classes7, 0.99, 1)});
    lists.push_back({"dense-50", thinned(classes7, 0.5, 2)});
    lists.push_back({"sparse-5", thinned(classes7, 0.05, 3)});
    lists.push_back({"sparse-0.5", thinned(classes7, 0.005, 4)});
    run_in(dir.path().string(),
           "d '" ZENTROK_SOURCE_DIR "/tests/golden/classes-8.ztk' 'classes-8.txt'");
    lists.push_back({"classes-8", read_file(dir.file("classes-8.txt"))});
    lists.push_back({"empty", ""});
    return lists;
}

const char* const kQueries = "196 0196 1 879 99999 10000000 abc 0 89 187 1186060307891929990 "
                             "12345678901234567890123456789";

TEST(CompactForm, EveryModeGivesTheSameFromBothFormsOverTheTableOfLists) {
    TempDir dir;
    const std::vector<NamedList> lists = table_of_lists(dir);
    // a: the standard form; c: the compact form of the list; p: c of the a file; mixed:
    // m of a compact and a standard file.
    const std::string a = dir.file("a"), c = dir.file("c"), p = dir.file("p"), mixed = dir.file("mixed");
    for (const std::string& folder : {a, c, p, mixed}) std::filesystem::create_directory(folder);
    std::string previous = "sample";
    for (const NamedList& list : lists) {
        const std::string& n = list.name;
        SCOPED_TRACE(n);
        write_file(dir.file(n + ".txt"), list.text);
        std::string in = "'";
        in.append(dir.file(n + ".txt")).append("' ");
        // c reads a list as a does: the same survey, progress and closing line.
        EXPECT_EQ(run_in(c, "c " + in + "'" + n + ".ztk'"), run_in(a, "a " + in + "'" + n + ".ztk'"));
        const std::string compact = read_file(c + "/" + n + ".ztk");
        EXPECT_EQ(compact[512], '\xFF');
        run_in(p, "c '" + a + "/" + n + ".ztk' '" + n + ".ztk'");
        EXPECT_EQ(read_file(p + "/" + n + ".ztk"), compact) << "c of the standard file";
        // s of the compact file is the file a writes to that path.
        const std::string converted = run_in(c, "s '" + n + ".ztk' '" + n + ".s.ztk'");
        EXPECT_NE(converted.find("\nWrote "), std::string::npos) << converted;
        run_in(a, "a " + in + "'" + n + ".s.ztk'");
        EXPECT_TRUE(read_file(c + "/" + n + ".s.ztk") == read_file(a + "/" + n + ".s.ztk")) << "s";
        const std::string modes[] = {
            "d '" + n + ".ztk' '" + n + ".d.txt'",
            "l '" + n + ".ztk'",
            "q '" + n + ".ztk' " + kQueries,
            "e '" + n + ".ztk' '" + n + ".e.txt' 99999999",
        };
        for (const std::string& mode : modes) {
            EXPECT_EQ(run_in(c, mode), run_in(a, mode)) << mode;
        }
        for (const char* output : {".d.txt", ".e.txt"}) {
            EXPECT_TRUE(read_file(c + "/" + n + output) == read_file(a + "/" + n + output)) << output;
        }
        // m, i, x of two compact inputs: the compact file of the classes that the
        // standard inputs give, which c of that standard file writes.
        for (const char* how : {"m", "i", "x"}) {
            const std::string combined = n + "." + how + ".ztk";
            const std::string args = std::string(how) + " '" + n + ".ztk' '" + previous + ".ztk' ";
            EXPECT_EQ(run_in(c, args + "'" + combined + "'"), run_in(a, args + "'" + combined + "'"))
                << how;
            run_in(p, "c '" + a + "/" + combined + "' '" + combined + "'");
            EXPECT_TRUE(read_file(c + "/" + combined) == read_file(p + "/" + combined)) << how;
        }
        // One compact input is enough to make the output compact.
        run_in(mixed, "m '" + c + "/" + n + ".ztk' '" + a + "/" + previous + ".ztk' '" + n + ".m.ztk'");
        EXPECT_TRUE(read_file(mixed + "/" + n + ".m.ztk") == read_file(p + "/" + n + ".m.ztk")) << "mixed";
        previous = n;
    }
}

// A compact file of more classes than the standard form holds: blocks 1 to 32,769 full,
// 2,147,549,184 classes in a run of full blocks, a few bytes. (d to /dev/null reads it
// too, in several seconds: too long for a test.)
TEST(CompactForm, AFileOfMoreClassesThanTheStandardFormHoldsIsReadAndRefusedByS) {
    TempDir dir;
    constexpr std::uint64_t kClasses = 32769 * zentrok::kBlockSize;
    const std::string codes("\xFF\x01\xF5\x01\x80\x80\x02\xFF", 8);
    zentrok::InfoBlock info;
    const zentrok::ChunkDigest digest = test_support::digest_of(codes);
    zentrok::build_info_block(&info, static_cast<std::int64_t>(kClasses), "big.ztk", &digest,
                              static_cast<std::int64_t>(zentrok::kMaxCompactCount));
    write_file(dir.file("big.ztk"), std::string(reinterpret_cast<const char*>(info.bytes), sizeof info.bytes) + codes);
    const std::string folder = dir.path().string();
    const std::string listed = run_in(folder, "l 'big.ztk'");
    EXPECT_NE(listed.find("\nChecked 2147549184 Lychrels in \"big.ztk\"\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Lowest class:  1008906\n"), std::string::npos) << listed;
    // The lowest class, at position 65,536, and one below it.
    const std::string queried = run_in(folder, "q 'big.ztk' 1008906 196");
    EXPECT_NE(queried.find("1008906: stored\n196: not stored\n\nFound 1 / 2 numbers"), std::string::npos)
        << queried;
    // e with a bound: the members up to it of the 7-digit classes from position 65,536 on,
    // those of a file that holds these classes alone.
    std::vector<std::uint64_t> sevens;
    for (std::uint64_t p = zentrok::kBlockSize; p < zentrok::first_position(8); ++p) sevens.push_back(p);
    TempDir alone;
    write_file(alone.file("big.ztk"), test_support::compact_packed_file(sevens));
    const std::string members = run_in(folder, "e 'big.ztk' 'members.txt' 1100000");
    EXPECT_NE(members.find("\nWrote 15440 numbers to \"members.txt\"\n"), std::string::npos) << members;
    EXPECT_EQ(members, run_in(alone.path().string(), "e 'big.ztk' 'members.txt' 1100000"));
    EXPECT_TRUE(read_file(dir.file("members.txt")) == read_file(alone.file("members.txt")));
    const std::string standard = run_in(folder, "s 'big.ztk' 'standard.ztk'");
    EXPECT_NE(standard.find("Cannot write \"standard.ztk\" in the standard form: \"big.ztk\" holds "
                            "more than its 2147483647 classes. Keep it in the compact form.\n"),
              std::string::npos)
        << standard;
    EXPECT_FALSE(test_support::file_exists(dir.file("standard.ztk")));
}

}  // namespace

#endif
