// Faults of the surroundings (a full disk, paths that name folders,
// inputs that cannot be read again, interruptions, two runs at once), each run through
// the built executable: a clear message, no claim of success, no file lost or left
// looking complete, and no temporary file left behind.
#include <gtest/gtest.h>


#if defined(__linux__)

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "format/packed_file.h"
#include "tests/test_support.h"

namespace {

using test_support::file_exists;
using test_support::read_file;
using test_support::run_shell;
using test_support::TempDir;
using test_support::write_file;
using test_support::zentrok_command;

std::string zentrok(const std::string& mode, const std::string& in, const std::string& out) {
    return test_support::zentrok_command(mode + " '" + in + "' '" + out + "'");
}

// A file limit of `kib` KiB makes every write past it fail as on a full disk; the signal
// that the limit would raise is ignored, so the write returns an error instead.
std::string on_full_disk(int kib, const std::string& command) {
    return "trap '' XFSZ; ulimit -f " + std::to_string(kib) + "; " + command;
}

using test_support::contains;

// The list 1..20000: 2,449 classes, whose codes take more than one KiB.
std::string numbers_up_to_20000() {
    std::string list;
    for (int n = 1; n <= 20000; ++n) list += std::to_string(n) + "\n";
    return list;
}

struct FileState {
    bool exists;
    std::string bytes;
    std::filesystem::file_time_type written;
};

FileState state_of(const std::string& path) {
    std::error_code error;
    FileState s{std::filesystem::is_regular_file(path, error), "", {}};
    if (s.exists) {
        s.bytes = read_file(path);
        s.written = std::filesystem::last_write_time(path, error);
    }
    return s;
}

bool unchanged(const FileState& before, const std::string& path) {
    const FileState after = state_of(path);
    return after.exists == before.exists && after.bytes == before.bytes &&
           after.written == before.written;
}

// A file passes for a packed list only if the unpacker finds its digest correct.
bool looks_complete(const TempDir& dir, const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    return contains(run_shell(zentrok("d", path, dir.file("check.txt"))), "MD5 checksum okay");
}

// The temporary files of a run in `folder`: outputs on their way and the packer's runs.
int temporaries_in(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        count += contains(name, ".zentrok-") || contains(name, ".runs-");
    }
    return count;
}

class Faults : public testing::Test {
  protected:
    void SetUp() override {
        write_file(list_, numbers_up_to_20000());
        run_shell(zentrok("a", list_, packed_));
        ASSERT_TRUE(contains(read_file(packed_), "a list of 2449 Lychrels"));
        std::filesystem::create_directory(folder_);
    }

    TempDir dir_;
    std::string list_ = dir_.file("list.txt");
    std::string packed_ = dir_.file("list.ztk");
    std::string folder_ = dir_.file("folder");
    std::string out_ = dir_.file("out");
};

TEST_F(Faults, FailedPackSaysSoAndLeavesTheOutputAsItWas) {
    const std::string far = dir_.file("far.txt");
    write_file(far, "1\n1" + std::string(29, '0') + "\n");
    const struct {
        const char* what;
        std::string command;
        std::string message;
        std::string output;
    } cases[] = {
        {"full disk", on_full_disk(1, zentrok("a", list_, out_)),
         "Cannot write \"" + out_ + "\".\n(File too large)\n", out_},
        {"refused after the survey", zentrok("a", far, out_),
         "lies beyond the reach of the gap codes", out_},
        {"list names a folder", zentrok("a", folder_, out_),
         "Cannot read \"" + folder_ + "\".\n(Is a directory)\n", out_},
        {"output names a folder", zentrok("a", list_, folder_),
         "Cannot open \"" + folder_ + "\" for output.\n", folder_},
        // A list without an end would keep the pass reading for ever.
        {"list from a device", "timeout 60 " + zentrok("a", "/dev/zero", out_),
         "Cannot read \"/dev/zero\".\n", out_},
    };
    for (const auto& c : cases) {
        // An earlier packed file at the output path.
        write_file(out_, read_file(packed_));
        const FileState list = state_of(list_);
        const FileState output = state_of(out_);
        const std::string console = run_shell(c.command);
        EXPECT_TRUE(contains(console, c.message)) << c.what << console;
        EXPECT_FALSE(contains(console, "Wrote")) << c.what;
        if (c.output == out_) {
            EXPECT_TRUE(unchanged(output, out_)) << c.what;
        } else {
            EXPECT_FALSE(looks_complete(dir_, c.output)) << c.what;
        }
        EXPECT_TRUE(unchanged(list, list_)) << c.what;
        EXPECT_TRUE(std::filesystem::is_directory(folder_)) << c.what;
        EXPECT_EQ(temporaries_in(dir_.path().string()), 0) << c.what;
    }
}

TEST_F(Faults, InterruptionsLeaveTheOutputAsItWas) {
    // The list comes through a pipe that blank lines keep open until the run has ended,
    // so the run is still reading when the signal comes; the run is the pipeline's last command, not a background job,
    // whose interrupt signal a shell would ignore.
    const struct {
        const char* signal;
        int temporaries;  // what may remain: only a killed run cannot clean up
    } cases[] = {{"INT", 0}, {"TERM", 0}, {"HUP", 0}, {"KILL", 1}};
    for (const auto& c : cases) {
        write_file(out_, read_file(packed_));
        const FileState output = state_of(out_);
        int status = 0;
        run_shell("{ cat '" + list_ + "'; while sleep 0.2; do echo; done; } | sh -c \"(sleep 1; kill -" + c.signal +
                      " \\$\\$) & exec " + zentrok("a", "/dev/stdin", out_) + " >/dev/null\"",
                  &status);
        EXPECT_NE(status, 0) << c.signal << ": the run ended by the signal";
        EXPECT_TRUE(unchanged(output, out_)) << c.signal;
        EXPECT_EQ(temporaries_in(dir_.path().string()), c.temporaries) << c.signal;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (contains(entry.path().filename().string(), ".zentrok-")) {
                std::filesystem::remove(entry.path());
            }
        }
    }
}

TEST_F(Faults, TwoPacksOntoOnePathAtOnceLeaveOneCompleteFile) {
    const std::string other = dir_.file("other.txt");
    write_file(other, "196\n689\n10000\n");
    const std::string console = run_shell(zentrok("a", list_, out_) + " & " +
                                          zentrok("a", other, out_) + " & wait");
    EXPECT_TRUE(looks_complete(dir_, out_)) << console;
    const std::string file = read_file(out_);
    EXPECT_TRUE(contains(file, "a list of 2449 Lychrels") || contains(file, "a list of 3 Lychrels"));
    EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
}

TEST_F(Faults, AnOutputDescriptorIsWrittenInPlace) {
    // The shell's descriptor 3 is what /dev/fd/3 means: no file can be put in its place.
    const struct {
        const char* mode;
        std::string input;
        std::string verdict;
    } cases[] = {{"a", list_, "\nWrote 2449 Lychrels to \"/dev/fd/3\"\n"},
                 {"d", packed_, "Wrote 2449 / 2449 Lychrels to \"/dev/fd/3\"\n"}};
    for (const auto& c : cases) {
        const std::string console = run_shell(zentrok(c.mode, c.input, "/dev/fd/3") + " 3>'" + out_ + "'");
        EXPECT_TRUE(contains(console, c.verdict)) << c.mode << console;
    }
    // The last run unpacked into out_: the lines of the 2,449 classes.
    const std::string unpacked = read_file(out_);
    EXPECT_EQ(std::count(unpacked.begin(), unpacked.end(), '\n'), 2449);
    EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
}

TEST_F(Faults, AnOutputThatNamesTheOpenInputIsRefused) {
    // /dev/fd/3 names the input only once the input is open on descriptor 3.
    const struct {
        const char* mode;
        std::string input;
        std::string message;
    } cases[] = {{"a", list_, "Cannot pack \"/dev/fd/3\" onto itself.\n"},
                 {"d", packed_, "Cannot unpack \"/dev/fd/3\" onto itself.\n"}};
    for (const auto& c : cases) {
        const FileState input = state_of(c.input);
        const std::string console =
            run_shell("exec 3<'" + c.input + "'; " + zentrok(c.mode, c.input, "/dev/fd/3"));
        EXPECT_TRUE(contains(console, c.message)) << c.mode << console;
        EXPECT_TRUE(unchanged(input, c.input)) << c.mode;
    }
}

TEST_F(Faults, FailedUnpackSaysSoAndKeepsWhatItMustNotTouch) {
    const struct {
        const char* what;
        std::string command;
        std::string message;
        bool output_untouched;
    } cases[] = {
        {"full disk", on_full_disk(8, zentrok("d", packed_, out_)),
         "MD5 checksum okay\n\nCannot write \"" + out_ + "\".\n(File too large)\n", true},
        {"output names a folder", zentrok("d", packed_, folder_),
         "MD5 checksum okay\n\nCannot open \"" + folder_ + "\" for output.\n", true},
        {"packed file from a device", "timeout 60 " + zentrok("d", "/dev/zero", out_),
         "...\n\nCannot read \"/dev/zero\".\n", true},
    };
    for (const auto& c : cases) {
        write_file(out_, "an earlier list\n");
        const FileState packed = state_of(packed_);
        const FileState output = state_of(out_);
        const std::string console = run_shell(c.command);
        EXPECT_TRUE(contains(console, c.message)) << c.what << console;
        EXPECT_FALSE(contains(console, "Lychrels to")) << c.what;
        EXPECT_FALSE(contains(console, "Lychrel count mismatch")) << c.what;
        EXPECT_TRUE(unchanged(packed, packed_)) << c.what;
        if (c.output_untouched) {
            EXPECT_TRUE(unchanged(output, out_)) << c.what;
        }
        EXPECT_TRUE(std::filesystem::is_directory(folder_)) << c.what;
        EXPECT_EQ(temporaries_in(dir_.path().string()), 0) << c.what;
    }
}

TEST_F(Faults, EveryModeThatWritesTellsTheSystemsReason) {
    // The reason follows each message of the files a mode is given, on a line of its own.
    const std::string missing = dir_.file("no-such-folder/out");
    const std::string new_out = dir_.file("new.ztk");
    const auto combine = [&](const char* mode, const std::string& first, const std::string& out) {
        return test_support::zentrok_command(std::string(mode) + " '" + first + "' '" + packed_ +
                                             "' '" + out + "'");
    };
    struct Case {
        std::string what;
        std::string command;
        std::string message;
    };
    std::vector<Case> cases = {
        {"e, a missing folder", zentrok("e", packed_, missing),
         "Cannot open \"" + missing + "\" for output.\n(No such file or directory)\n"},
        {"e, a file size limit", on_full_disk(1, zentrok("e", packed_, out_)),
         "Cannot write \"" + out_ + "\".\n(File too large)\n"},
        {"e, a full device", zentrok("e", packed_, "/dev/full"),
         "Cannot write \"/dev/full\".\n(No space left on device)\n"},
        {"e, a folder as input", zentrok("e", folder_, out_),
         "Cannot read \"" + folder_ + "\".\n(Is a directory)\n"},
        {"d, a folder as input", zentrok("d", folder_, out_),
         "Cannot read \"" + folder_ + "\".\n(Is a directory)\n"},
    };
    for (const char* mode : {"m", "i", "x"}) {
        cases.push_back({std::string(mode) + ", a missing folder", combine(mode, packed_, missing),
                         "Cannot open \"" + missing + "\" for output.\n(No such file or directory)\n"});
        cases.push_back({std::string(mode) + ", a folder as input", combine(mode, folder_, new_out),
                         "Cannot read \"" + folder_ + "\".\n(Is a directory)\n"});
    }
    // Only a merge or an intersection of the file with itself is larger than the limit.
    for (const char* mode : {"m", "i"}) {
        cases.push_back({std::string(mode) + ", a file size limit",
                         on_full_disk(1, combine(mode, packed_, new_out)),
                         "Cannot write \"" + new_out + "\".\n(File too large)\n"});
    }
    for (const Case& c : cases) {
        write_file(out_, "an earlier list\n");
        const FileState output = state_of(out_);
        const std::string console = run_shell(c.command);
        EXPECT_TRUE(contains(console, c.message)) << c.what << console;
        EXPECT_FALSE(contains(console, "Wrote")) << c.what;
        EXPECT_TRUE(unchanged(output, out_)) << c.what;
        EXPECT_FALSE(file_exists(new_out)) << c.what;
        EXPECT_EQ(temporaries_in(dir_.path().string()), 0) << c.what;
    }
}

TEST_F(Faults, PackingNeverModifiesItsInput) {
    const std::string symlink = dir_.file("symlink.ztk");
    const std::string hard_link = dir_.file("hard-link.ztk");
    std::filesystem::create_symlink(list_, symlink);
    std::filesystem::create_hard_link(list_, hard_link);
    const struct {
        const char* what;
        std::string output;
        std::string message;
    } cases[] = {
        {"packed", out_, "Wrote 2449 Lychrels"},
        {"output a link to the list", symlink, "Cannot pack \"" + symlink + "\" onto itself.\n"},
        {"output a second name of the list", hard_link,
         "Cannot pack \"" + hard_link + "\" onto itself.\n"},
    };
    for (const auto& c : cases) {
        const FileState list = state_of(list_);
        const std::string console = run_shell(zentrok("a", list_, c.output));
        EXPECT_TRUE(contains(console, c.message)) << c.what << console;
        EXPECT_TRUE(unchanged(list, list_)) << c.what;
    }
}

TEST(AddressSpaceLimits, EveryLimitFrom4To16MiBGivesEveryModeItsResultOrTheShortageMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    // Every `ulimit -v` in steps of 4 KiB over the band where the program starts to load,
    // runs short at each of its allocations in turn and then has all it needs, in every
    // mode (its last shortage lies below 9 MiB), then in steps of 64 KiB to 16 MiB. A limit where even the loader fails ends before the banner (exit 127); every
    // other limit ends in exit 0 with the console and the output of a run without a limit,
    // or in the shortage message and no output at all, never in an abort: at the tightest
    // limits the exception of a failed `new` could not be made either, so nothing on the
    // way may throw for a shortage.
    TempDir dir;
    std::string text;
    std::string other;
    std::uint64_t x = 12345;
    for (int i = 0; i < 2000; ++i) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::string number = std::to_string(100000000000ULL + (x >> 20) % 900000000000ULL) + "\n";
        text += number;
        // Half of the classes in both files, and classes of the second file alone.
        other += i % 2 == 0 ? number : std::to_string(i + 1000) + "\n";
    }
    write_file(dir.file("list.txt"), text);
    write_file(dir.file("other.txt"), other);
    const std::string folder = dir.path().string() + "/";
    run_shell(zentrok_command("a '" + folder + "list.txt' '" + folder + "list.ztk'"));
    run_shell(zentrok_command("a '" + folder + "other.txt' '" + folder + "other.ztk'"));
    run_shell(zentrok_command("c '" + folder + "list.txt' '" + folder + "compact.ztk'"));
    const std::string first = text.substr(0, text.find('\n'));
    // Each step leaves its console and its exit status in "console-<mode>-<limit>" and
    // its output in "out-<mode>-<limit>"; the step "unlimited" is the one to match. The
    // paths are whole ones, too long for a string kept without allocating, as a user's
    // often are.
    write_file(dir.file("step.sh"),
               "name=\"$1-$2\"\n"
               "f='" + folder + "'\n"
               "o=\"${f}out-$name\"\n"
               "case \"$1\" in\n"
               "a) set -- a \"${f}list.txt\" \"$o\" ;;\n"
               "d) set -- d \"${f}list.ztk\" \"$o\" ;;\n"
               "l) set -- l \"${f}list.ztk\" ;;\n"
               "q) set -- q \"${f}list.ztk\" " + first + " 196 ;;\n"
               "e) set -- e \"${f}other.ztk\" \"$o\" 2500 ;;\n"
               "c) set -- c \"${f}list.txt\" \"$o\" ;;\n"
               "s) set -- s \"${f}compact.ztk\" \"$o\" ;;\n"
               "*) set -- \"$1\" \"${f}list.ztk\" \"${f}other.ztk\" \"$o\" ;;\n"
               "esac\n"
               "[ \"${name#*-}\" = unlimited ] || ulimit -v \"${name#*-}\"\n" +
                   zentrok_command("\"$@\"") + " > \"console-$name\" 2>&1\n"
                   "echo \"exit $?\" >> \"console-$name\"\n");
    const std::string modes[] = {"a", "d", "l", "q", "e", "m", "i", "x", "c", "s"};
    constexpr int kLowest = 4096;
    constexpr int kFinest = 10240;
    constexpr int kHighest = 16384;
    const auto next_limit = [](int limit) { return limit + (limit < kFinest ? 4 : 64); };
    std::string steps;
    for (const std::string& mode : modes) {
        steps += mode + " unlimited\n";
        for (int limit = kLowest; limit <= kHighest; limit = next_limit(limit)) {
            steps += mode + " " + std::to_string(limit) + "\n";
        }
    }
    write_file(dir.file("steps"), steps);
    run_shell("cd '" + dir.path().string() + "' && xargs -P 8 -L 1 sh step.sh < steps");

    // The console with its times cut out, and the output path of the step in place of
    // that of the step without a limit.
    const auto plain = [](std::string console, const std::string& from, const std::string& to) {
        for (std::size_t at; (at = console.find("Time = ")) != std::string::npos;) {
            console.erase(at, console.find('\n', at) - at);
        }
        for (std::size_t at = 0; (at = console.find(from, at)) != std::string::npos; at += to.size()) {
            console.replace(at, from.size(), to);
        }
        return console;
    };
    for (const std::string& mode : modes) {
        SCOPED_TRACE(mode);
        const std::string reference_output = dir.file("out-" + mode + "-unlimited");
        const std::string reference = read_file(dir.file("console-" + mode + "-unlimited"));
        ASSERT_NE(reference.find("exit 0\n"), std::string::npos) << reference;
        ASSERT_EQ(reference.find("Not enough memory"), std::string::npos) << reference;
        const bool writes = mode != "l" && mode != "q";
        const bool packed = mode == "a" || mode == "m" || mode == "i" || mode == "x" || mode == "c" || mode == "s";
        const std::string expected = writes ? read_file(reference_output) : "";
        ASSERT_TRUE(!writes || !expected.empty());
        const std::string shortage =
            mode == "a" || mode == "c" ? "pack \"<out>\""
            : mode == "s" ? "write the standard form of \"" + folder + "compact.ztk\""
            : mode == "d" ? "unpack \"" + folder + "list.ztk\""
            : mode == "l" ? "check \"" + folder + "list.ztk\""
            : mode == "q" ? "query \"" + folder + "list.ztk\""
            : mode == "e" ? "write the members of \"" + folder + "other.ztk\""
            : mode == "m" ? "merge into \"<out>\""
            : mode == "i" ? "intersect into \"<out>\""
                          : "subtract into \"<out>\"";
        int shortages = 0;
        int completed = 0;
        for (int limit = kLowest; limit <= kHighest; limit = next_limit(limit)) {
            const std::string name = mode + "-" + std::to_string(limit);
            SCOPED_TRACE(name);
            const std::string console = read_file(dir.file("console-" + name));
            const std::string output = dir.file("out-" + name);
            if (console.find("Zentrok utility") == std::string::npos) {
                EXPECT_NE(console.find("exit 127\n"), std::string::npos) << console;
                continue;
            }
            const std::string message = "\nNot enough memory to " + plain(shortage, "<out>", output) + ".\n";
            if (console.find(message) != std::string::npos) {
                // The message closes the run.
                EXPECT_EQ(console.substr(console.size() - message.size() - 9), message + "\n\nexit 0\n") << console;
                EXPECT_FALSE(file_exists(output));
                ++shortages;
                continue;
            }
            EXPECT_EQ(plain(console, reference_output, output), plain(reference, reference_output, output));
            if (writes) {
                // A packed file names itself in its head: the digest and the codes match.
                const std::size_t from = packed ? zentrok::kDigestOffset : 0;
                EXPECT_TRUE(file_exists(output) && read_file(output).substr(from) == expected.substr(from));
            }
            ++completed;
        }
        // The band covers the shortage and success (and, where the loader needs more than
        // its lowest limit, the loader's failure).
        EXPECT_GT(shortages, 0);
        EXPECT_GT(completed, 0);
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".zentrok-"), std::string::npos) << name;
        EXPECT_EQ(name.find(".runs-"), std::string::npos) << name;
    }
#endif
}

}  // namespace

#endif
