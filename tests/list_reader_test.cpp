/*
 * Checks how a list's text becomes numbers: which lines count, which are skipped, which end the
 * list, and how overlong lines and numbers are cut. Most tests put a text into a ListFile and
 * drain it through read_all, which calls read_number until it returns 0; numbers_in keeps just the
 * digits of that. Since a line may be split by a buffer refill, several tests repeat the reading
 * with different buffer sizes and expect the same result. Random lists are compared with a
 * separate reference reader, and the last tests cover rewinding.
 */
#include "tests/list_numbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/line_reference.h"
#include "tests/test_support.h"

using namespace zentrok;

using test_support::digits_of;
using test_support::ListFile;

namespace {

struct Entry {
    std::string digits;  // the number, leading zeros dropped
    // The digit positions read_number returned for the entry, which can be one more than its
    // digits.
    int result;
};

std::vector<Entry> read_all(ListStream* list) {
    std::vector<Entry> entries;
    PackedNumber number;
    for (;;) {
        const int result = read_number(list, &number);
        // The result alone marks the end: a listed 0 also leaves the number zero but returns 1, so
        // it becomes an entry. A negative result would end the loop too, and the check below would
        // report it.
        if (result <= 0) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(digits_of(number), "0") << "the end of the list leaves the number zero";
            return entries;
        }
        entries.push_back({digits_of(number), result});
    }
}

std::vector<std::string> numbers_in(const std::string& text, std::size_t buffer = kListBufferSize) {
    ListFile list(text, buffer);
    std::vector<std::string> numbers;
    for (const Entry& e : read_all(list.stream())) numbers.push_back(e.digits);
    return numbers;
}

}  // namespace

TEST(ReadNumber, LineRules) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> numbers;
    };
    // The texts with a zero byte are given with a length, as the string would otherwise stop at
    // that byte. Their literals are split after \0 so that the digit 5 is not read as part of an
    // octal escape.
    const Case cases[] = {
        {"plain", "196\n295\n", {"196", "295"}},
        {"sign passed over", "-196\n", {"196"}},
        {"text around", "abc123def\n", {"123"}},
        {"spaces in front", "  42\n", {"42"}},
        {"first run only", "12 34\n", {"12"}},
        {"separator ends the run", "1,234\n", {"1"}},
        {"leading zeros", "007\n", {"7"}},
        {"blank and CRLF lines skipped", "\n196\n\r\n\n295\r\n", {"196", "295"}},
        {"tab line skipped", "\t196\n295\n", {"295"}},
        {"space then tab ends the list", " \t196\n295\n", {}},
        {"word first ends the list", "Lychrels\n196\n", {}},
        {"word in the middle ends the list", "196\nend\n295\n", {"196"}},
        {"word last", "196\nend\n", {"196"}},
        {"last line without newline", "196\n295", {"196", "295"}},
        {"high bytes are text", "\xE9\xFF 88\n", {"88"}},
        {"zero byte first skips the line",
         std::string("\0"
                     "5\n7\n",
                     4),
         {"7"}},
        {"zero byte before a digit ends the list",
         std::string("a\0"
                     "5\n7\n",
                     5),
         {}},
        {"the number 0", "0\n", {"0"}},
        {"empty list", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(numbers_in(c.text), c.numbers) << c.name;
    }
}

TEST(ReadNumber, ResultCountsDigitPositions) {
    ListFile list("196\nx196\n1234\nab1234\n" + std::string(130, '7') + "\n0\n");
    const std::vector<Entry> entries = read_all(list.stream());
    ASSERT_EQ(entries.size(), 6u);
    // 196 starts its line and counts 3, while x196 is odd and inside its line, so 3 + 1 = 4. Even
    // counts gain nothing wherever they stand: 1234 and ab1234 both give 4. The 130 sevens are cut
    // to 128, and 0 counts its one digit.
    const int expected[] = {3, 4, 4, 4, 128, 1};
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].result, expected[i]) << i;
}

TEST(ReadNumber, OverlongNumbersKeepTheirLast128Digits) {
    std::string digits;
    // The digits run through 1 to 9, so keeping the wrong 128 of them would change the text, which
    // a single repeated digit would not show.
    for (int i = 0; i < 130; ++i) digits.push_back(static_cast<char>('1' + i % 9));
    EXPECT_EQ(numbers_in(digits + "\n"), std::vector<std::string>{digits.substr(2)});
}

TEST(ReadNumber, OverlongLinesAreReadInPiecesOf1019) {
    std::string digits;
    for (int i = 0; i < 1500; ++i) digits.push_back(static_cast<char>('1' + (i * 7) % 9));
    // The 1,500 digits split into pieces of 1,019 and 481, each read as a number of its own. Both
    // are longer than 128 digits, so each keeps only its last 128.
    const std::string first = digits.substr(0, 1019);
    const std::string second = digits.substr(1019);
    const std::vector<std::string> expected = {first.substr(first.size() - 128),
                                               second.substr(second.size() - 128)};
    EXPECT_EQ(numbers_in(digits + "\n196\n"),
              (std::vector<std::string>{expected[0], expected[1], "196"}));
}

TEST(ReadDigitRun, TheLineThatEndsTheListIsCountedInLinesNotPieces) {
    // A line of more than 1,019 characters comes in pieces; only line ends count.
    const std::string digits(1500, '7');
    const struct {
        const char* what;
        std::string text;
        std::size_t runs;
        std::uint64_t end_line;
    } cases[] = {
        {"after a line of 1,500 digits", "196\n" + digits + "\nend\n295\n", 3, 3},
        {"after a line of exactly 1,019 digits", std::string(1019, '7') + "\nend\n", 1, 2},
        {"after a line of 1,018 digits", std::string(1018, '7') + "\nend\n", 1, 2},
        {"after two lines of 2,500 digits", digits + digits + "\n" + digits + digits + "\nend\n", 6, 3},
        {"in the second piece of a long line", "196\n1" + std::string(2000, 'x') + "\n295\n", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Neither the runs nor the line number may depend on where refills fall. Each size needs a
        // fresh ListFile, as the one before has been read to its end.
        for (const std::size_t buffer : {kListBufferMin, kListBufferSize}) {
            ListFile list(c.text, buffer);
            DigitRun run;
            std::size_t runs = 0;
            while (read_digit_run(list.stream(), &run)) ++runs;
            EXPECT_EQ(runs, c.runs) << buffer;
            EXPECT_EQ(list.stream()->end_line(), c.end_line) << buffer;
        }
    }
}

// Random lists of every awkward kind, read with the smallest buffer so that pieces meet
// refills everywhere, must give exactly what the reference reader gives.
TEST(ReadNumber, MatchesTheLineReaderOnRandomLists) {
    // The fixed seed makes every run try the same lists, so a failing round can be repeated.
    std::mt19937_64 random(5);
    const char alphabet[] = "0123456789000000 -,\t\r\nab\x01\x7F\x80";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const auto size = static_cast<std::size_t>(random() % 20000);
        while (text.size() < size) {
            // Six in ten steps add a short number, two a line of one repeated digit up to 1,499
            // long, enough to pass the piece length of 1,019, and two a single stray character
            // that joins whatever comes next. A length of 0 gives a blank line.
            const int kind = static_cast<int>(random() % 10);
            if (kind < 6) {
                text += std::to_string(random() % 100000000) + "\n";
            } else if (kind < 8) {
                text += std::string(static_cast<std::size_t>(random() % 1500),
                                    static_cast<char>('1' + random() % 9)) +
                        "\n";
            } else {
                // The terminating zero of the array is left out of the choice.
                text.push_back(alphabet[random() % (sizeof alphabet - 1)]);
            }
        }
        std::FILE* file = test_support::temporary_stream();
        std::fwrite(text.data(), 1, text.size(), file);
        std::rewind(file);
        std::vector<Entry> expected;
        PackedNumber number;
        for (int result; (result = line_reference::read_number(file, &number)) > 0;) {
            expected.push_back({digits_of(number), result});
        }
        std::fclose(file);

        // The size one above the smallest moves the refill points to other places in the same
        // text.
        for (std::size_t buffer : {kListBufferMin, kListBufferMin + 1, kListBufferSize}) {
            ListFile list(text, buffer);
            const std::vector<Entry> got = read_all(list.stream());
            ASSERT_EQ(got.size(), expected.size()) << "round " << round << " buffer " << buffer;
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(got[i].digits, expected[i].digits) << "round " << round << " entry " << i;
                ASSERT_EQ(got[i].result, expected[i].result) << "round " << round << " entry " << i;
            }
        }
    }
}

TEST(ListRewind, ReadsTheListAgainFromItsStart) {
    ListFile list("196\n295\n");
    // Reading to the end leaves the list marked as ended, so the second count also shows that
    // rewinding clears that mark.
    EXPECT_EQ(read_all(list.stream()).size(), 2u);
    ASSERT_TRUE(list_rewind(list.stream()));
    EXPECT_EQ(read_all(list.stream()).size(), 2u);
}

TEST(ListRewind, APipeCannotBeRewound) {
    std::FILE* pipe = popen("printf '196\\n'", "r");
    ASSERT_NE(pipe, nullptr);
    unsigned char buffer[kListBufferMin];
    ListStream list;
    list_attach(&list, pipe, buffer, sizeof buffer);
    EXPECT_FALSE(list_rewind(&list));
    PackedNumber number;
    // The pipe still holds 196 unread, but after the failed rewind the list must read as ended and
    // not go on from the middle.
    EXPECT_EQ(read_number(&list, &number), 0);
    pclose(pipe);
}
