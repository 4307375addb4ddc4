// Modes m, i and x: random sets of classes combined through the built executable and
// compared byte for byte with the file that packing the set worked out with std::set
// makes at the same path; the refusals that must write nothing.
#include <gtest/gtest.h>
#include <zentrok/classes.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/platform.h"
#include "format/packed_file.h"
#include "tests/test_support.h"

namespace {

// The new output that yields to a file appearing meanwhile, on every platform.
TEST(CombineOutput, ANewOutputYieldsToAFileThatAppearedMeanwhile) {
    const test_support::TempDir folder;
    const std::string path = folder.file("out.ztk");
    {
        zentrok::OutputFile output;
        ASSERT_EQ(output.open_new(path.c_str()), zentrok::Status::ok);
        std::fputs("new", output.stream());
        test_support::write_file(path, "appeared");
        EXPECT_EQ(output.commit(), zentrok::Cause::output_exists);
    }
    zentrok::finish_run();
    EXPECT_EQ(test_support::read_file(path), "appeared");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    zentrok::OutputFile again;
    EXPECT_EQ(again.open_new(path.c_str()), zentrok::Cause::output_exists);
}

// The runs below go through a POSIX shell, each in the folder of its output.
#ifndef _WIN32

using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using Positions = std::set<std::uint64_t>;

// The last position of a class of up to 8 digits (that of 99999999).
constexpr std::uint64_t kLastOf8Digits = 198909;

using test_support::contains;

// The list of the smallest members of `positions`, one a line.
std::string list_of(const Positions& positions) {
    std::string list;
    char text[zentrok::kMaxMemberDigits];
    for (const std::uint64_t position : positions) {
        list.append(text, zentrok::smallest_member_text(position, text));
        list += '\n';
    }
    return list;
}

// Runs zentrok with `args` in `folder`, so that an output is named there as "out.ztk".
std::string zentrok_in(const TempDir& folder, const std::string& args) {
    return test_support::run_shell("cd '" + folder.path().string() + "' && " +
                                   test_support::zentrok_command(args));
}

// Packs `positions` in `folder` as `name`, by mode a.
void pack(const TempDir& folder, const Positions& positions, const std::string& name) {
    write_file(folder.file(name + ".txt"), list_of(positions));
    const std::string console = zentrok_in(folder, "a " + name + ".txt " + name);
    ASSERT_TRUE(contains(console, "Wrote " + std::to_string(positions.size()) + " Lychrels"))
        << console;
}

// Each class up to 8 digits with chance `share`, and every one of [1, dense_end).
Positions random_classes(unsigned seed, double share, std::uint64_t dense_end) {
    std::mt19937_64 random(seed);
    std::bernoulli_distribution taken(share);
    Positions positions;
    for (std::uint64_t position = 1; position <= kLastOf8Digits; ++position) {
        if (position < dense_end || taken(random)) positions.insert(position);
    }
    return positions;
}

Positions combined(char mode, const std::vector<const Positions*>& sets) {
    Positions result = *sets[0];
    for (std::size_t i = 1; i < sets.size(); ++i) {
        Positions next;
        const Positions& other = *sets[i];
        if (mode == 'm') {
            std::set_union(result.begin(), result.end(), other.begin(), other.end(),
                           std::inserter(next, next.end()));
        } else if (mode == 'i') {
            std::set_intersection(result.begin(), result.end(), other.begin(), other.end(),
                                  std::inserter(next, next.end()));
        } else {
            std::set_difference(result.begin(), result.end(), other.begin(), other.end(),
                                std::inserter(next, next.end()));
        }
        result = std::move(next);
    }
    return result;
}

class Combine : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        sets_ = new std::vector<Positions>{random_classes(21, 0.4, 0), random_classes(22, 0.3, 0),
                                           random_classes(23, 0.05, 3000)};
        inputs_ = new TempDir;
        for (std::size_t i = 0; i < sets_->size(); ++i) {
            pack(*inputs_, (*sets_)[i], std::string(1, static_cast<char>('a' + i)) + ".ztk");
        }
    }
    static void TearDownTestSuite() {
        delete inputs_;
        delete sets_;
    }
    static std::string input(char name) { return inputs_->file(std::string(1, name) + ".ztk"); }

    static std::vector<Positions>* sets_;
    static TempDir* inputs_;
};
std::vector<Positions>* Combine::sets_ = nullptr;
TempDir* Combine::inputs_ = nullptr;

TEST_F(Combine, GivesTheFileOfPackingTheCombinedSet) {
    struct Case {
        char mode;
        std::string inputs;  // the sets a, b and c by name, in order
    };
    const Case cases[] = {{'m', "ab"}, {'m', "abc"}, {'m', "ca"},  {'i', "ab"}, {'i', "abc"},
                          {'i', "cb"}, {'x', "ab"},  {'x', "abc"}, {'x', "ca"}, {'M', "ba"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.mode) + " " + c.inputs);
        std::vector<const Positions*> sets;
        std::string args(1, c.mode);
        for (const char name : c.inputs) {
            sets.push_back(&(*sets_)[static_cast<std::size_t>(name - 'a')]);
            args += " '" + input(name) + "'";
        }
        const Positions expected = combined(static_cast<char>(std::tolower(c.mode)), sets);
        const TempDir packed;
        pack(packed, expected, "out.ztk");
        const TempDir out;
        const std::string console = zentrok_in(out, args + " out.ztk");
        EXPECT_TRUE(contains(
            console, "\nWrote " + std::to_string(expected.size()) + " Lychrels to \"out.ztk\"\n"))
            << console;
        EXPECT_EQ(read_file(out.file("out.ztk")), read_file(packed.file("out.ztk")));
    }
}

TEST_F(Combine, AnExistingOutputOrAnInputNamedAsTheOutputIsRefusedAndKept) {
    const TempDir out;
    write_file(out.file("out.ztk"), "kept");
    const std::string console =
        zentrok_in(out, "m '" + input('a') + "' '" + input('b') + "' out.ztk");
    EXPECT_TRUE(contains(console, "\"out.ztk\" exists already: the output must be a new file.\n"))
        << console;
    EXPECT_EQ(read_file(out.file("out.ztk")), "kept");
    const std::string before = read_file(input('b'));
    const std::string onto = test_support::run_shell(test_support::zentrok_command(
        "i '" + input('a') + "' '" + input('b') + "' '" + input('b') + "'"));
    EXPECT_TRUE(contains(onto, "Cannot intersect \"" + input('b') + "\" onto itself.\n")) << onto;
    EXPECT_EQ(read_file(input('b')), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

// The standard output, by each of its names, takes the file of a path (the head names
// the output path, so the bytes compare from the digest on) through a pipe, which cannot
// seek back to its head; the console goes to the standard error, and no file is left in
// the folder.
TEST_F(Combine, TheStandardOutputTakesTheFileThroughAPipe) {
    const std::vector<const Positions*> sets{&(*sets_)[0], &(*sets_)[1]};
    for (const char mode : {'m', 'i', 'x'}) {
        const Positions expected = combined(mode, sets);
        const TempDir packed;
        pack(packed, expected, "out.ztk");
        for (const char* name : {"-", "/dev/stdout", "/dev/fd/1"}) {
            SCOPED_TRACE(std::string(1, mode) + " to " + name);
            const TempDir out;
            zentrok_in(out, std::string(1, mode) + " '" + input('a') + "' '" + input('b') + "' " +
                                name + " 2>console | cat > piped.ztk");
            const std::string console = read_file(out.file("console"));
            EXPECT_TRUE(contains(console, "\nWrote " + std::to_string(expected.size()) +
                                              " Lychrels to \"" + name + "\"\n"))
                << console;
            const std::string piped = read_file(out.file("piped.ztk"));
            ASSERT_GT(piped.size(), zentrok::kDigestOffset);
            EXPECT_EQ(piped.substr(zentrok::kDigestOffset),
                      read_file(packed.file("out.ztk")).substr(zentrok::kDigestOffset));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 2);
        }
    }
}

// An input at fault refuses the whole run with unpacking's message, found by the digest
// check or, for a lead byte or a count, while the output is on its way: nothing is
// written either way.
TEST(CombineFaults, AnInputAtFaultWritesNothing) {
    using test_support::codes_of;
    using test_support::packed_file;
    std::string damaged = packed_file(codes_of({0, 5, 300}), 3);
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    struct Case {
        const char* name;
        std::string second;
        const char* message;
    };
    const Case cases[] = {
        {"a damaged file", damaged, "\"b.ztk\": MD5 checksum mismatch...\nstored MD5:  "},
        {"a count that differs", packed_file(codes_of({0, 5, 300}), 4),
         "\"b.ztk\": Lychrel count mismatch (3 != 4)\n"},
        {"a bad lead byte", packed_file(codes_of({0, 5}) + "\xF0", 3),
         "\"b.ztk\": Unknown count in file.\n"},
        {"a short file", "short", "\"b.ztk\" is too short to be a packed list (5 bytes).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir folder;
        write_file(folder.file("a.ztk"), packed_file(codes_of({0, 1, 2}), 3));
        write_file(folder.file("b.ztk"), c.second);
        for (const char* mode : {"m", "i", "x"}) {
            const std::string console =
                zentrok_in(folder, std::string(mode) + " a.ztk b.ztk out.ztk");
            EXPECT_TRUE(contains(console, c.message)) << console;
            EXPECT_FALSE(contains(console, "Wrote")) << console;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
        }
    }
}

// The system's calls, but `before_output` runs when the output's file is to be made:
// once the inputs are checked, before their codes are read again. When it returns false
// the file is not made, as memory ran short.
class BeforeOutput : public zentrok::FileCalls {
public:
    explicit BeforeOutput(std::function<bool()> before_output) : before_(std::move(before_output)) {}
    std::FILE* create_beside(const char* path, const char* tag, char* name, std::size_t room,
                             int* descriptor) override {
        if (!before_()) {
            errno = ENOMEM;
            return nullptr;
        }
        return FileCalls::create_beside(path, tag, name, room, descriptor);
    }

private:
    std::function<bool()> before_;
};

TEST(CombineFaults, AShortageForTheOutputAndAChangedInputAreToldAsSuch) {
    using test_support::codes_of;
    using test_support::packed_file;
    const TempDir folder;
    const std::string a = folder.file("a.ztk");
    const std::string b = folder.file("b.ztk");
    const std::string out = folder.file("out.ztk");
    write_file(a, packed_file(codes_of({0, 1, 2}), 3));
    // Longer than an input held in memory, so that it is read again to be decoded.
    const std::string b_codes = codes_of({0, 5, 300}) + std::string(std::size_t{1} << 20, '\0');
    const std::string b_bytes = packed_file(b_codes, static_cast<std::int64_t>(b_codes.size()));
    // The gap 5 made 6: as many codes, another class.
    std::string b_changed = b_bytes;
    b_changed[zentrok::kInfoBlockSize + 1] = '\x06';
    struct Case {
        const char* what;
        std::function<bool()> before_output;
        std::string told;
    };
    const Case cases[] = {
        {"a shortage", [] { return false; }, "Not enough memory to merge into \"" + out + "\".\n"},
        {"a changed input",
         [&] {
             write_file(b, b_changed);
             return true;
         },
         "\"" + b + "\" changed while it was being read; nothing was written.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(b, b_bytes);
        BeforeOutput calls(c.before_output);
        zentrok::use_file_calls(&calls);
        std::string console;
        {
            test_support::StdoutCapture capture;
            const char* inputs[] = {a.c_str(), b.c_str()};
            zentrok::combine_files(zentrok::Combination::merge, inputs, 2, out.c_str());
            console = capture.take();
        }
        zentrok::use_file_calls(nullptr);
        EXPECT_TRUE(contains(console, "\"" + b + "\": MD5 checksum okay\n" + c.told)) << console;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
    }
}

// Two files each of whose gaps a five-byte code holds, whose common classes lie further
// apart: the intersection takes the nine-byte code.
TEST(CombineCodes, AnIntersectionWithAGapBeyondTheFiveByteCodeTakesTheNineByteCode) {
    using test_support::codes_of;
    using test_support::packed_file;
    const TempDir folder;
    // a: 1, 2^31, 2^32; b: 1, 2^31 + 1, 2^32; both: 1 and 2^32.
    write_file(folder.file("a.ztk"), packed_file(codes_of({0, 0x7FFFFFFE, 0x7FFFFFFF}), 3));
    write_file(folder.file("b.ztk"), packed_file(codes_of({0, 0x7FFFFFFF, 0x7FFFFFFE}), 3));
    const std::string console = zentrok_in(folder, "i a.ztk b.ztk out.ztk");
    EXPECT_TRUE(contains(console, "\nWrote 2 Lychrels to \"out.ztk\"\n")) << console;
    const std::string codes = std::string(1, '\0') + test_support::nine_byte_code(0xFFFFFFFE);
    EXPECT_EQ(test_support::read_file(folder.file("out.ztk")).substr(512), codes);
    std::filesystem::remove(folder.file("out.ztk"));
    const std::string merged = zentrok_in(folder, "m a.ztk b.ztk out.ztk");
    EXPECT_TRUE(contains(merged, "\nWrote 4 Lychrels to \"out.ztk\"\n")) << merged;
}

#endif

}  // namespace
