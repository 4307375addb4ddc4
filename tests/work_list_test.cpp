// Mode w through the executable: the smallest member of every class of a digit count
// against brute force over its numbers, the bounds, the standard output and the
// arguments it refuses.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

using test_support::read_file;
using test_support::read_text_file;
using test_support::run_zentrok;

namespace {

const std::string kBanner = "\n\nZentrok utility v3.767b1\n\n";

// Single quotes hand the text to the shell as one word. A single quote inside the text would end
// the quoting early, as nothing is escaped here.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// The line ends are dropped, so a last line without its newline reads the same as one with it. The
// exact file comparisons further down do see the difference.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Successes and refusals share this frame and differ only in the body, so each check compares the
// whole console text.
std::string console_of(const std::string& digits, const std::string& out, const std::string& body) {
    return kBanner + "writing the classes of " + digits + " digits to \"" + out + "\"...\n\n" + body +
           "\n\n\n";
}

// The first number met of each class counting up through the numbers of 7 digits: the
// class as the digits say it, the pair sums from the outside in and the middle digit.
std::set<std::string> smallest_of_seven_digits() {
    std::set<std::string> seen;
    std::set<std::string> smallest;
    for (int n = 1000000; n < 10000000; ++n) {
        const std::string digits = std::to_string(n);
        std::string key;
        // The sum of two digit characters runs from 96 to 114 and so fits a signed char. For
        // 1000000 the key is 97, 96, 96 and then the middle '0'.
        for (std::size_t k = 0; k < 3; ++k) key.push_back(static_cast<char>(digits[k] + digits[6 - k]));
        key.push_back(digits[3]);
        // Counting up makes the first number met with a key the smallest of its class; later ones
        // fail to insert and are passed over.
        if (seen.insert(key).second) smallest.insert(digits);
    }
    return smallest;
}

}  // namespace

TEST(WorkList, TheSmallestMemberOfEveryClassOfSevenDigitsInPositionOrder) {
    test_support::TempDir dir;
    const std::string out = dir.file("list.txt");
    int status = -1;
    EXPECT_EQ(run_zentrok("w 7 " + quoted(out), &status),
              console_of("7", out, "Wrote 64980 numbers to \"" + out + "\""));
    EXPECT_EQ(status, 0);
    const std::vector<std::string> lines = lines_of(read_text_file(out));
    // The outer pair has 18 sums, as the first digit is not 0, the two inner pairs 19 each and the
    // middle digit 10 values: 18 * 19 * 19 * 10 = 64980.
    ASSERT_EQ(lines.size(), 64980u);
    // Sets ignore order, so the loop below checks it: positions must rise by exactly one per line,
    // without gap or repeat.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), smallest_of_seven_digits());
    const std::uint64_t first = test_support::enumeration_position("1000000");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(test_support::enumeration_position(lines[i]), first + i) << lines[i];
    }

    // The bounds keep those between them, both included, in the same order.
    const struct {
        // Bounds need not have seven digits. The third range keeps just 1000000, the fourth just
        // 9999999, and the last lies below every line, which gives a count of 0 and an empty file.
        const char* from;
        const char* to;
    } ranges[] = {{"2000000", "2999999"}, {"1000000", "1000009"}, {"0", "1000000"},
                  {"9999990", "99999999"}, {"100", "999999"}};
    for (const auto& range : ranges) {
        std::string expected;
        std::uint64_t count = 0;
        for (const std::string& line : lines) {
            // Compared as numbers, because as text "1000000" would fall between "100" and
            // "999999".
            if (std::stoull(line) >= std::stoull(range.from) && std::stoull(line) <= std::stoull(range.to)) {
                expected += line + "\n";
                ++count;
            }
        }
        const std::string bounded = dir.file("bounded.txt");
        EXPECT_EQ(run_zentrok("w 7 " + quoted(bounded) + " " + range.from + " " + range.to, &status),
                  console_of("7", bounded,
                             "Wrote " + std::to_string(count) + " numbers to \"" + bounded + "\""))
            << range.from;
        EXPECT_EQ(read_text_file(bounded), expected) << range.from;
    }
}

TEST(WorkList, BadArgumentsWriteNothing) {
    test_support::TempDir dir;
    const std::string out = dir.file("list.txt");
    const std::string kept = dir.file("kept.txt");
    test_support::write_file(kept, "196\n");
    const std::string no_count = "is no digit count to write: give one from 1 to 29. Nothing was written.";
    // Left open at the quote: the loop below appends the path, which differs between its two
    // passes.
    const std::string both = "Give <from> and <to> both, or neither, after \"";
    const struct {
        std::string digits;
        std::string rest;
        std::string message;
    } cases[] = {
        {"0", "", "\"0\" " + no_count},
        {"30", "", "\"30\" " + no_count},
        {"007x", "", "\"007x\" " + no_count},
        {"''", "", "\"\" " + no_count},
        {"100", "", "\"100\" " + no_count},
        {"7", " 1000000", both},
        {"7", " 1 2 3", both},
        {"7", " 1e6 2000000", "\"1e6\" is no bound of the classes to write: give it in decimal digits. "
                              "Nothing was written."},
        {"7", " 1000000 ''", "\"\" is no bound of the classes to write: give it in decimal digits. "
                             "Nothing was written."},
        {"7", " 2000000 01999999", "\"2000000\" lies above \"01999999\": give the lower bound first. "
                                   "Nothing was written."},
    };
    // Each refusal is tried on a path that does not exist and on a file with content, to show that
    // nothing is created and nothing is overwritten.
    for (const std::string& path : {out, kept}) {
        for (const auto& c : cases) {
            int status = -1;
            std::string message = c.message;
            if (message == both) message += path + "\". Nothing was written.";
            // The two quotes are the shell's spelling of an empty argument, so the console shows
            // nothing in their place.
            const std::string digits = c.digits == "''" ? "" : c.digits;
            EXPECT_EQ(run_zentrok("w " + c.digits + " " + quoted(path) + c.rest, &status),
                      console_of(digits, path, message))
                << c.digits << c.rest;
            // A refusal also exits with 0; only the message tells it from a success.
            EXPECT_EQ(status, 0);
        }
    }
    EXPECT_FALSE(test_support::file_exists(out));
    EXPECT_EQ(read_file(kept), "196\n");

    int status = -1;
    // The directory in this path is never created, so opening the output fails although the
    // arguments are good.
    const std::string missing = dir.file("missing/list.txt");
    EXPECT_EQ(run_zentrok("w 3 " + quoted(missing), &status),
              console_of("3", missing, "Cannot open \"" + missing + "\" for output."));
}

#ifndef _WIN32
TEST(WorkList, TheStandardOutputTakesTheListAndTheConsoleGoesToTheStandardError) {
    test_support::TempDir dir;
    const std::string file = dir.file("list.txt");
    // This run to a named file gives the reference for the bytes expected on the standard output.
    run_zentrok("w 5 " + quoted(file) + " 10000 30000", nullptr);
    test_support::run_shell(test_support::zentrok_command("w 5 - 10000 30000") + " >" +
                            quoted(dir.file("data")) + " 2>" + quoted(dir.file("errors")));
    EXPECT_EQ(read_file(dir.file("data")), read_file(file));
    // First digit 1 allows last digits 0 to 9, giving 10 * 19 * 10 = 1900 classes; first digit 2
    // is smallest only with last digit 9, giving 190 more. 30000 itself belongs to the class of
    // 10002.
    EXPECT_EQ(read_file(dir.file("errors")), console_of("5", "-", "Wrote 2090 numbers to \"-\""));
}
#endif
