// Packed files that come from a pipe, the standard input or a FIFO, through the built
// executable: every mode that reads one does as it does with the file itself, tells a
// damaged one before it writes anything, and leaves no temporary file behind, also when
// the copy went to a spool file or the run was interrupted.
#include <gtest/gtest.h>

#if defined(__linux__)

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "format/packed_file.h"
#include "tests/test_support.h"

namespace {

using test_support::read_file;
using test_support::run_shell;
using test_support::TempDir;
using test_support::write_file;

using test_support::contains;

std::string in_quotes(const std::string& path) { return "'" + path + "'"; }

// Every occurrence of `from` in `text` made `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

int files_in(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    return count;
}

class PipeInput : public testing::Test {
  protected:
    void SetUp() override {
        std::string numbers;
        for (int n = 1; n <= 20000; ++n) numbers += std::to_string(n) + "\n";
        write_file(dir_.file("list.txt"), numbers);
        write_file(dir_.file("other.txt"), "196\n295\n1997\n10000\n30001\n");
        run_shell(test_support::zentrok_command("a " + in_quotes(dir_.file("list.txt")) + " " + in_quotes(packed_)));
        run_shell(test_support::zentrok_command("a " + in_quotes(dir_.file("other.txt")) + " " + in_quotes(other_)));
        ASSERT_TRUE(contains(read_file(packed_), "a list of 2449 Lychrels"));
        std::filesystem::create_directory(spools_);
    }

    // A run of zentrok with `args`, its temporary files in a folder of its own; the
    // console wherever it goes (the standard error when an argument names the standard
    // output).
    std::string zentrok(const std::string& args) const {
        return "env TMPDIR=" + in_quotes(spools_) + " " + test_support::zentrok_command(args) + " 2>&1";
    }

    TempDir dir_;
    std::string packed_ = dir_.file("list.ztk");
    std::string other_ = dir_.file("other.ztk");
    std::string out_ = dir_.file("out");
    std::string spools_ = dir_.file("spools");
};

// The modes, each with IN where the packed file goes; the result is the console and the
// bytes of the output.
struct ModeRun {
    const char* what;
    std::string args;
};

TEST_F(PipeInput, EveryModeReadsAPipeAsItReadsTheFile) {
    const std::string out = in_quotes(out_);
    const std::string other = in_quotes(other_);
    const ModeRun modes[] = {
        {"d", "d IN " + out},
        {"l", "l IN"},
        {"q", "q IN 196 887 295 10000 30001 5 abc"},
        {"e", "e IN " + out + " 30000"},
        {"m first", "m IN " + other + " " + out},
        {"m second", "m " + other + " IN " + out},
        {"i", "i " + other + " IN " + out},
        {"x first", "x IN " + other + " " + out},
        {"x second", "x " + other + " IN " + out},
    };
    const std::string fifo = dir_.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string packed = in_quotes(packed_);
    // How the packed file is given: the name it goes by, and the command around the run.
    const struct {
        const char* what;
        std::string name;
        std::string before;
        std::string after;
    } inputs[] = {
        {"standard input", "-", "cat " + packed + " | ", ""},
        {"/dev/stdin", "/dev/stdin", "cat " + packed + " | ", ""},
        // As a shell's process substitution <(cat file) gives it.
        {"descriptor of a pipe", "/dev/fd/3", "cat " + packed + " | ", " 3<&0"},
        {"FIFO", fifo, "cat " + packed + " > " + in_quotes(fifo) + " & ", "; wait"},
    };
    for (const ModeRun& mode : modes) {
        std::filesystem::remove(out_);
        const std::string expected = run_shell(zentrok(replaced(mode.args, "IN", packed)));
        ASSERT_FALSE(contains(expected, "Cannot")) << mode.what << expected;
        const std::string expected_output = test_support::file_exists(out_) ? read_file(out_) : "(none)";
        for (const auto& input : inputs) {
            std::filesystem::remove(out_);
            const std::string console =
                run_shell(input.before + zentrok(replaced(mode.args, "IN", in_quotes(input.name))) + input.after);
            EXPECT_EQ(console, replaced(expected, packed_, input.name)) << mode.what << ", " << input.what;
            EXPECT_EQ(test_support::file_exists(out_) ? read_file(out_) : "(none)", expected_output)
                << mode.what << ", " << input.what;
        }
    }
    EXPECT_EQ(files_in(spools_), 0);
}

// A pipe whose digest is wrong is told before anything: no answer, no table, and an
// output neither written nor replaced.
TEST_F(PipeInput, ADamagedPipeIsToldBeforeAnythingIsWritten) {
    std::string damaged = read_file(packed_);
    damaged[zentrok::kInfoBlockSize + 100] ^= 0x01;
    const std::string bad = dir_.file("bad.ztk");
    write_file(bad, damaged);
    const std::string feed = "cat " + in_quotes(bad) + " | ";
    const std::string out = in_quotes(out_);
    const struct {
        const char* what;
        std::string args;
        bool replaces;  // the output may be an existing file
    } cases[] = {
        {"d", "d - " + out, true},
        {"l", "l -", false},
        {"q", "q - 196", false},
        {"e", "e - " + out, true},
        {"m", "m - " + in_quotes(other_) + " " + out, false},
        {"x", "x " + in_quotes(other_) + " - " + out, false},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(out_);
        if (c.replaces) write_file(out_, "an earlier list\n");
        const std::string console = run_shell(feed + zentrok(c.args));
        EXPECT_TRUE(contains(console, "MD5 checksum mismatch...\n")) << c.what << console;
        for (const char* claim : {"Wrote", "Writing", "Checked", "Found", ": stored\n", "Digits"}) {
            EXPECT_FALSE(contains(console, claim)) << c.what << console;
        }
        if (c.replaces) {
            EXPECT_EQ(read_file(out_), "an earlier list\n") << c.what;
        } else {
            EXPECT_FALSE(test_support::file_exists(out_)) << c.what;
        }
    }
    EXPECT_EQ(files_in(spools_), 0);
}

// One stream read by two inputs would give each a part of it.
TEST_F(PipeInput, AStreamGivenAsTwoInputsIsRefused) {
    const std::string feed = "cat " + in_quotes(packed_) + " | ";
    const std::string out = in_quotes(out_);
    const struct {
        std::string args;
        std::string second;
    } cases[] = {
        {"m - - " + out, "-"},
        {"i - " + in_quotes(other_) + " - " + out, "-"},
        {"x /dev/stdin /dev/stdin " + out, "/dev/stdin"},
        {"m - /dev/fd/3 " + out + " 3<&0", "/dev/fd/3"},
        {"m /dev/stdin - " + out, "-"},
    };
    for (const auto& c : cases) {
        const std::string console = run_shell(feed + zentrok(c.args));
        EXPECT_TRUE(contains(console, "Cannot read \"" + c.second +
                                          "\" twice: the standard input and a pipe can be read only once.\n"))
            << c.args << console;
        EXPECT_FALSE(contains(console, "MD5")) << c.args;
        EXPECT_FALSE(test_support::file_exists(out_)) << c.args;
    }
}

// A pipe longer than memory holds goes to a spool file in the temporary folder: the
// result is that of the file, and the spool file is gone after the run, whether it
// ended well, the spool could not be written, or the run was interrupted.
class LongPipe : public PipeInput {
  protected:
    void SetUp() override {
        PipeInput::SetUp();
        // Zero gaps: every position from 1 on, past the memory bound.
        const std::size_t codes = zentrok::kHeldCodeBytes + 4096;
        write_file(long_, test_support::packed_file(std::string(codes, '\0'), static_cast<std::int64_t>(codes)));
    }

    std::string long_ = dir_.file("long.ztk");
};

TEST_F(LongPipe, IsSpooledAndTheSpoolRemoved) {
    const std::string args = "i " + in_quotes(other_) + " IN " + in_quotes(out_);
    const std::string expected = run_shell(zentrok(replaced(args, "IN", in_quotes(long_))));
    // Every class of the short list is among the positions of the long one.
    ASSERT_TRUE(contains(expected, "Wrote 4 Lychrels")) << expected;
    const std::string expected_output = read_file(out_);
    std::filesystem::remove(out_);
    const std::string console = run_shell("cat " + in_quotes(long_) + " | " + zentrok(replaced(args, "IN", "-")));
    EXPECT_EQ(console, replaced(expected, long_, "-"));
    EXPECT_EQ(read_file(out_), expected_output);
    EXPECT_EQ(files_in(spools_), 0);
}

TEST_F(LongPipe, ASpoolThatCannotBeWrittenIsToldAndRemoved) {
    const struct {
        const char* what;
        std::string before;
        std::string tmpdir;
    } cases[] = {
        // A file limit that the spool runs into, as on a full disk.
        {"full disk", "trap '' XFSZ; ulimit -f 8192; ", spools_},
        {"no temporary folder", "", dir_.file("missing")},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(out_);
        const std::string console =
            run_shell(c.before + "cat " + in_quotes(long_) + " | env TMPDIR=" + in_quotes(c.tmpdir) + " " +
                      test_support::zentrok_command("i " + in_quotes(other_) + " - " + in_quotes(out_)) + " 2>&1");
        EXPECT_FALSE(contains(console, "\"-\": MD5")) << c.what << console;
        EXPECT_TRUE(contains(console, "\nCannot write a temporary file for \"-\".\n")) << c.what << console;
        EXPECT_FALSE(contains(console, "Wrote")) << c.what;
        EXPECT_FALSE(test_support::file_exists(out_)) << c.what;
        EXPECT_EQ(files_in(spools_), 0) << c.what;
    }
}

TEST_F(LongPipe, AnInterruptedRunLeavesNoSpool) {
    // Three long inputs, each spooled, more temporary files than a run has otherwise. The
    // last one's pipe stays open behind the file until the run has ended, so the run is
    // still reading when the signal comes, once its spool files are there; the run is the
    // pipeline's last command, not a background job, whose interrupt signal a shell would
    // ignore.
    const std::string first = dir_.file("first");
    const std::string second = dir_.file("second");
    ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(second.c_str(), 0600), 0);
    const std::string seen = dir_.file("seen");
    const std::string wait_for_spools = "for i in \\$(seq 1200); do test \\$(ls " + in_quotes(spools_) +
                                        " | grep -c input-) -ge 3 && break; sleep 0.05; done; ls " +
                                        in_quotes(spools_) + " > " + in_quotes(seen);
    const std::string feed = "cat " + in_quotes(long_);
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        int status = 0;
        const std::string console = run_shell(
            feed + " > " + in_quotes(first) + " & " + feed + " > " + in_quotes(second) + " & { " + feed +
                "; while sleep 0.2; do echo; done; } | sh -c \"(" + wait_for_spools + "; kill -" + signal +
                " \\$\\$) & exec " +
                zentrok("m " + in_quotes(first) + " " + in_quotes(second) + " - " + in_quotes(out_)) + "\"",
            &status);
        EXPECT_NE(status, 0) << signal << ": the run ended by the signal" << console;
        const std::string spooled = read_file(seen);
        EXPECT_EQ(std::count(spooled.begin(), spooled.end(), '\n'), 3) << signal << ": the signal came while spooling";
        EXPECT_FALSE(contains(console, "Wrote")) << signal;
        EXPECT_FALSE(test_support::file_exists(out_)) << signal;
        EXPECT_EQ(files_in(spools_), 0) << signal;
    }
}

}  // namespace

#endif
