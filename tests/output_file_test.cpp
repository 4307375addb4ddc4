// How an output is put in place: each system call of the file policy made to fail in
// turn (the old output kept and the failure told), and, through the built executable,
// links, read-only files and folders, long names, the signals that end a run and the
// moment after the rename.
#include <gtest/gtest.h>

#if defined(__linux__)

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "cli/platform.h"
#include "tests/test_support.h"

using namespace zentrok;

namespace {

using test_support::file_exists;
using test_support::read_file;
using test_support::run_shell;
using test_support::TempDir;
using test_support::write_file;

using test_support::contains;

std::string zentrok(const std::string& mode, const std::string& in, const std::string& out) {
    return test_support::zentrok_command(mode + " '" + in + "' '" + out + "'");
}

// The list 1..3000: 416 classes, unpacked to lines of 32 columns and a line feed.
std::string numbers_up_to_3000() {
    std::string list;
    for (int n = 1; n <= 3000; ++n) list += std::to_string(n) + "\n";
    return list;
}

// 3,000 numbers 1,000,003 apart, of up to 10 digits: too wide for the map of a budget of
// 1,000 entries, which puts their sorted runs on a file.
std::string spread_numbers() {
    std::string list;
    for (long long n = 1; n <= 3000; ++n) list += std::to_string(n * 1000003) + "\n";
    return list;
}


ino_t inode_of(const std::string& path) {
    struct stat path_stat {};
    return stat(path.c_str(), &path_stat) == 0 ? path_stat.st_ino : 0;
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

// The system's calls, but the `nth` call named `failing` fails (every one for 0), the
// rest go through; a call made to fail leaves `cause` in errno.
class FailingCalls : public FileCalls {
public:
    FailingCalls(std::string failing, int nth, std::string also = "", int cause = EIO)
        : failing_(std::move(failing)), also_(std::move(also)), nth_(nth), cause_(cause) {}
    std::vector<std::string> created;  // the names of the files made

    std::FILE* create_beside(const char* path, const char* tag, char* name, std::size_t room,
                             int* descriptor) override {
        if (fails("create")) return nullptr;
        std::FILE* file = FileCalls::create_beside(path, tag, name, room, descriptor);
        if (file != nullptr) created.emplace_back(name);
        return file;
    }
    bool room_for_copy_of(const char* path) override {
        return !fails("room") && FileCalls::room_for_copy_of(path);
    }
    bool copy_metadata_to(std::FILE* file, const char* path) override {
        return !fails("metadata") && FileCalls::copy_metadata_to(file, path);
    }
    std::FILE* open_in_place(const char* path) override {
        return fails("open in place") ? nullptr : FileCalls::open_in_place(path);
    }
    bool length_and_rewind(std::FILE* file, std::uint64_t* size) override {
        return !fails("rewind") && FileCalls::length_and_rewind(file, size);
    }
    bool secure_room_of(std::FILE* file, std::uint64_t size) override {
        return !fails("secure room") && FileCalls::secure_room_of(file, size);
    }
    bool cut(std::FILE* file, std::uint64_t size) override {
        return !fails("cut") && FileCalls::cut(file, size);
    }
    bool sync(std::FILE* file) override { return !fails("sync") && FileCalls::sync(file); }
    bool close(std::FILE* file) override {
        const bool closed = FileCalls::close(file);
        return !fails("close") && closed;
    }
    bool rename_new(const char* from, const char* to) override {
        return !fails("rename") && FileCalls::rename_new(from, to);
    }
    bool replace(const char* from, const char* to) override {
        return !fails("rename") && FileCalls::replace(from, to);
    }
    bool sync_folder_of(const char* path) override {
        return !fails("folder sync") && FileCalls::sync_folder_of(path);
    }
    bool remove(const char* path) override { return !fails("remove") && FileCalls::remove(path); }

private:
    // The call `also`, when given, fails every time.
    bool fails(const char* call) {
        const bool failing = also_ == call || (failing_ == call && (nth_ == 0 || ++seen_ == nth_));
        if (failing) errno = cause_;
        return failing;
    }

    std::string failing_;
    std::string also_;
    int nth_;
    int cause_;
    int seen_ = 0;
};

// Runs a mode in this process with `calls` in use; returns its console. Modes m, i and x
// combine `in` with itself.
std::string run_with(FailingCalls* calls, char mode, const std::string& in, const std::string& out,
                     std::size_t budget = kDefaultStoreBudget) {
    use_file_calls(calls);
    std::string console;
    {
        test_support::StdoutCapture capture;
        const char* const inputs[] = {in.c_str(), in.c_str()};
        switch (mode) {
            case 'a':
                compress_list(in.c_str(), out.c_str(), budget);
                break;
            case 'd':
                expand_list(in.c_str(), out.c_str());
                break;
            case 'e':
                write_members_list(in.c_str(), out.c_str(), nullptr);
                break;
            default:
                combine_files(mode == 'm'   ? Combination::merge
                              : mode == 'i' ? Combination::intersect
                                            : Combination::subtract,
                              inputs, 2, out.c_str());
                break;
        }
        console = capture.take();
    }
    use_file_calls(nullptr);
    return console;
}

// A mode run in this process ignores SIGPIPE and SIGXFSZ for the rest of it, and the
// shells the tests start would inherit that (a shell cannot take an ignored signal back):
// after each test they get the defaults again.
class SignalDefaults : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override {
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
    }
};
const bool signal_defaults_listening = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SignalDefaults);
    return true;
}();

class OutputFile : public testing::Test {
protected:
    void SetUp() override {
        write_file(list_, numbers_up_to_3000());
        const std::string console = run_shell(zentrok("a", list_, packed_));
        ASSERT_TRUE(contains(console, "Wrote 416 Lychrels")) << console;
        run_shell(zentrok("d", packed_, unpacked_));
        ASSERT_EQ(read_file(unpacked_).size(), 416u * 33u);
    }

    TempDir dir_;
    std::string list_ = dir_.file("list.txt");
    std::string packed_ = dir_.file("list.ztk");
    std::string unpacked_ = dir_.file("unpacked.txt");
    std::string out_ = dir_.file("out");
};

TEST_F(OutputFile, EveryFailedCallKeepsTheOldOutputAndSaysSo) {
    const std::string link = dir_.file("second-name");
    const struct {
        const char* call;
        int nth;
        bool several_names;  // a hard link: the output is written over in place
        const char* message;
        const char* also = "";  // a second call that fails every time
    } cases[] = {
        {"create", 0, false, "Cannot open \"%s\" for output.\n(Input/output error)\n"},
        {"sync", 1, false, "Cannot write \"%s\".\n(Input/output error)\n"},
        {"close", 1, false, "Cannot write \"%s\".\n(Input/output error)\n"},
        // The rename, and then the writing in place it falls back to.
        {"rename", 1, false, "Cannot write \"%s\".\n(Input/output error)\n", "open in place"},
        // Written in place: the complete copy's sync, its rewinding and first read, the
        // output's opening and the room for the new content, all before a byte of the
        // output changes.
        {"sync", 1, true, "Cannot write \"%s\".\n(Input/output error)\n"},
        {"rewind", 1, true, "Cannot write \"%s\".\n(Input/output error)\n"},
        {"open in place", 1, true, "Cannot write \"%s\".\n(Input/output error)\n"},
        {"secure room", 1, true, "Cannot write \"%s\".\n(Input/output error)\n"},
    };
    for (const char mode : {'a', 'd'}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(1, mode) + " " + c.call + (c.several_names ? " linked" : ""));
            // Of the kind the mode writes: packing replaces no list.
            const std::string old = mode == 'a' ? read_file(packed_) : "the old output\n";
            write_file(out_, old);
            std::filesystem::remove(link);
            if (c.several_names) std::filesystem::create_hard_link(out_, link);
            const ino_t inode = inode_of(out_);
            FailingCalls calls(c.call, c.nth, c.also);
            const std::string console = run_with(&calls, mode, mode == 'a' ? list_ : packed_, out_);
            char message[4200];
            std::snprintf(message, sizeof message, c.message, out_.c_str());
            EXPECT_TRUE(contains(console, message)) << console;
            EXPECT_FALSE(contains(console, "Lychrels to")) << console;
            EXPECT_FALSE(contains(console, "kept in")) << console;
            EXPECT_EQ(read_file(out_), old);
            EXPECT_EQ(inode_of(out_), inode);
            EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
        }
    }
}

// A device is written directly, with no temporary file: the failure of its closing is
// the last sign that its bytes did not all go out.
TEST_F(OutputFile, AFailedCloseOfADeviceWrittenDirectlyIsTold) {
    for (const char mode : {'a', 'd', 'e'}) {
        SCOPED_TRACE(std::string(1, mode));
        FailingCalls calls("close", 1);
        const std::string console = run_with(&calls, mode, mode == 'a' ? list_ : packed_, "/dev/null");
        EXPECT_TRUE(contains(console, "Cannot write \"/dev/null\".\n(Input/output error)\n")) << console;
        EXPECT_FALSE(contains(console, "Wrote")) << console;
    }
}

TEST_F(OutputFile, AFailureOnceWritingInPlaceHasBegunKeepsTheCompleteContent) {
    // Cutting the output to its new length, and its sync: the file may hold only part of
    // the new content, whose complete copy stays and is named.
    const std::string link = dir_.file("second-name");
    for (const char* call : {"cut", "sync"}) {
        SCOPED_TRACE(call);
        std::filesystem::remove(link);
        // Longer than the new content, so that an output not cut shows the old bytes.
        write_file(out_, std::string(20000, 'o'));
        std::filesystem::create_hard_link(out_, link);
        FailingCalls calls(call, std::string(call) == "sync" ? 2 : 1);
        const std::string console = run_with(&calls, 'd', packed_, out_);
        ASSERT_EQ(calls.created.size(), 1u);
        const std::string& kept = calls.created[0];
        EXPECT_TRUE(contains(console, "Cannot write \"" + out_ + "\".\n(Input/output error)\n"
                                      "The complete new content is kept in \"" + kept + "\".\n"))
            << console;
        EXPECT_FALSE(contains(console, "Lychrels to")) << console;
        EXPECT_EQ(read_file(kept), read_file(unpacked_));
        EXPECT_EQ(inode_of(out_), inode_of(link));
        std::filesystem::remove(kept);
    }
}

TEST_F(OutputFile, AFailedRewindOfTheCompleteCopyLeavesTheFileAndItsLinksAsTheyWere) {
    // The kernel fails the seek that rewinds the complete copy of a file with two names,
    // found as the last rewind of a run that succeeds: the file must not be cut first.
    int status = -1;
    run_shell("strace -o /dev/null true 2>/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "strace cannot run here";
    const std::string link = dir_.file("second-name");
    write_file(out_, "the old output\n");
    std::filesystem::create_hard_link(out_, link);
    const std::string trace = dir_.file("trace");
    run_shell("strace -qq -e trace=lseek -o '" + trace + "' " + zentrok("d", packed_, out_));
    ASSERT_EQ(read_file(link), read_file(unpacked_));
    int seeks = 0;
    int rewind = 0;
    std::FILE* lines = std::fopen(trace.c_str(), "r");
    ASSERT_NE(lines, nullptr);
    for (char line[512]; std::fgets(line, sizeof line, lines) != nullptr;) {
        if (!contains(line, "lseek(")) continue;
        ++seeks;
        if (contains(line, ", 0, SEEK_SET)")) rewind = seeks;
    }
    std::fclose(lines);
    ASSERT_GT(rewind, 0);
    write_file(out_, "the old output\n");
    const std::string console =
        run_shell("strace -qq -o /dev/null -e trace=lseek -e inject=lseek:error=EIO:when=" +
                  std::to_string(rewind) + " " + zentrok("d", packed_, out_));
    EXPECT_TRUE(contains(console, "Cannot write \"" + out_ + "\".\n(Input/output error)\n"))
        << console;
    EXPECT_EQ(read_file(out_), "the old output\n");
    EXPECT_EQ(read_file(link), "the old output\n");
    EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
}

TEST_F(OutputFile, AFolderNotSyncedAfterTheRenameIsToldAfterTheClosingLine) {
    // The new output is whole at its path: the run says so, then that the folder's entry
    // may not outlast a power cut, in every mode that writes a file.
    const struct {
        char mode;
        std::string input;
        std::string closing;
    } cases[] = {{'a', list_, "\nWrote 416 Lychrels to \"" + out_ + "\"\n"},
                 {'d', packed_, "Wrote 416 / 416 Lychrels to \"" + out_ + "\"\n"},
                 {'e', packed_, "Wrote 7199 numbers to \"" + out_ + "\"\n"},
                 {'m', packed_, "\nWrote 416 Lychrels to \"" + out_ + "\"\n"},
                 {'i', packed_, "\nWrote 416 Lychrels to \"" + out_ + "\"\n"},
                 {'x', packed_, "\nWrote 0 Lychrels to \"" + out_ + "\"\n"}};
    const std::string unsynced = "The folder of \"" + out_ +
                                 "\" could not be synced: the new file is in place, but may not "
                                 "outlast a power cut.\n(Input/output error)\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.mode));
        std::filesystem::remove(out_);
        FailingCalls none("none", 1);
        run_with(&none, c.mode, c.input, out_);
        const std::string expected = read_file(out_);
        // m, i and x replace no file.
        if (c.mode == 'm' || c.mode == 'i' || c.mode == 'x') {
            std::filesystem::remove(out_);
        } else {
            // An output of its own kind: packing replaces no list.
            write_file(out_, c.mode == 'a' ? read_file(packed_) : "the old output\n");
        }
        FailingCalls calls("folder sync", 1);
        const std::string console = run_with(&calls, c.mode, c.input, out_);
        // Last, after the closing line and what follows it (shared classes of a pack).
        const std::size_t closing = console.find(c.closing);
        EXPECT_NE(closing, std::string::npos) << console;
        EXPECT_EQ(console.rfind(unsynced), console.size() - unsynced.size()) << console;
        EXPECT_FALSE(contains(console, "Cannot write")) << console;
        EXPECT_EQ(read_file(out_), expected);
        EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
    }
}

TEST_F(OutputFile, WhatARenameCannotKeepIsWrittenInPlace) {
    // Attributes that the temporary file cannot be given; a failed rename (on Windows, an
    // output another program holds open); a folder that takes no new file and a file
    // system without room for a second copy (the temporary file is then made in the
    // temporary folder).
    const struct {
        const char* call;
        bool made_beside;
    } cases[] = {{"metadata", true}, {"rename", true}, {"create", false}, {"room", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        write_file(out_, "the old output\n");
        const ino_t inode = inode_of(out_);
        FailingCalls calls(c.call, 1);
        const std::string console = run_with(&calls, 'd', packed_, out_);
        EXPECT_TRUE(contains(console, "Wrote 416 / 416 Lychrels to \"" + out_ + "\"\n")) << console;
        EXPECT_EQ(read_file(out_), read_file(unpacked_));
        EXPECT_EQ(inode_of(out_), inode);
        EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
        ASSERT_FALSE(calls.created.empty());
        EXPECT_EQ(calls.created.back().rfind(out_ + ".zentrok-", 0) == 0, c.made_beside)
            << calls.created.back();
        EXPECT_FALSE(file_exists(calls.created.back()));
    }
}

TEST_F(OutputFile, SeveralNamesAreWrittenInPlaceAfterTheContentIsComplete) {
    // Longer than the new content: the file is cut to the new length.
    const std::string link = dir_.file("second-name");
    write_file(out_, std::string(20000, 'o'));
    std::filesystem::create_hard_link(out_, link);
    FailingCalls calls("none", 1);
    const std::string console = run_with(&calls, 'd', packed_, out_);
    EXPECT_TRUE(contains(console, "Wrote 416 / 416 Lychrels to")) << console;
    EXPECT_EQ(read_file(link), read_file(unpacked_));
    EXPECT_EQ(inode_of(out_), inode_of(link));
    ASSERT_EQ(calls.created.size(), 1u);
    EXPECT_EQ(calls.created[0].rfind(out_ + ".zentrok-", 0), 0u) << calls.created[0];
}

TEST_F(OutputFile, RunsFileThatCannotBeRemovedIsTold) {
    const std::string spread = dir_.file("spread.txt");
    const std::string reference = dir_.file("spread.ztk");
    write_file(spread, spread_numbers());
    run_shell(zentrok("a", spread, reference));
    FailingCalls calls("remove", 1);
    const std::string console = run_with(&calls, 'a', spread, out_, 1000);
    ASSERT_EQ(calls.created.size(), 2u);
    const std::string& runs = calls.created[1];
    EXPECT_TRUE(contains(runs, ".runs-")) << runs;
    EXPECT_TRUE(contains(console, "\nWrote 3000 Lychrels to \"" + out_ + "\"\n")) << console;
    EXPECT_TRUE(contains(console, "Cannot remove the temporary file \"" + runs + "\".\n"))
        << console;
    EXPECT_TRUE(file_exists(runs));
    EXPECT_EQ(read_file(out_).size(), read_file(reference).size());
}

TEST_F(OutputFile, RunsBesideADeviceGoToTheTemporaryFolder) {
    const std::string folder = dir_.file("tmp");
    std::filesystem::create_directory(folder);
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TMPDIR", folder.c_str(), 1);
    const std::string spread = dir_.file("spread.txt");
    write_file(spread, spread_numbers());
    FailingCalls calls("none", 1);
    const std::string console = run_with(&calls, 'a', spread, "/dev/null", 1000);
    if (previous != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_TRUE(contains(console, "\nWrote 3000 Lychrels to \"/dev/null\"\n")) << console;
    // The packed file staged for the device, and the runs.
    ASSERT_EQ(calls.created.size(), 2u);
    for (const std::string& created : calls.created) {
        EXPECT_EQ(created.rfind(folder + "/zentrok.runs-", 0), 0u) << created;
    }
    EXPECT_EQ(temporaries_in(folder), 0);
}

// A signal right after the rename waits for the closing line, then ends the run.
TEST_F(OutputFile, SignalAfterTheRenameWaitsForTheClosingLine) {
    class SignalAfterRename : public FailingCalls {
    public:
        SignalAfterRename() : FailingCalls("none", 1) {}
        bool replace(const char* from, const char* to) override {
            const bool replaced = FailingCalls::replace(from, to);
            ::raise(SIGTERM);
            return replaced;
        }
    };
    write_file(out_, "the old output\n");
    int status = 0;
    // The held signal ends the child before the run returns.
    const std::string console = test_support::console_of_child(
        [&] {
            SignalAfterRename calls;
            use_file_calls(&calls);
            expand_list(packed_.c_str(), out_.c_str());
        },
        &status);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(contains(console, "Wrote 416 / 416 Lychrels to \"" + out_ + "\"\n")) << console;
    EXPECT_EQ(read_file(out_), read_file(unpacked_));
    EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
}

TEST_F(OutputFile, LinkedOutputIsReplacedThroughItsTarget) {
    const std::string target = dir_.file("target.txt");
    const std::string link = dir_.file("link.txt");
    const std::string chain = dir_.file("chain.txt");
    const std::string dangling = dir_.file("dangling.txt");
    std::filesystem::create_symlink("target.txt", link);
    std::filesystem::create_symlink("link.txt", chain);
    std::filesystem::create_symlink("new.txt", dangling);
    for (const std::string& output : {link, chain, dangling}) {
        write_file(target, "the old output\n");
        const std::string console = run_shell(zentrok("d", packed_, output));
        EXPECT_TRUE(contains(console, "Wrote 416 / 416 Lychrels to \"" + output + "\"")) << console;
        EXPECT_TRUE(std::filesystem::is_symlink(output)) << output;
        EXPECT_EQ(read_file(output), read_file(unpacked_)) << output;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(target)));
    EXPECT_EQ(read_file(dir_.file("new.txt")), read_file(unpacked_));
    EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
}

TEST_F(OutputFile, NamesTooLongForATemporaryNameAreReplacedAtomically) {
    // 255 bytes: the longest name a folder takes; and a path near the longest one.
    std::string deep = dir_.path().string();
    while (deep.size() < 3900) {
        deep += "/" + std::string(200, 'd');
        std::filesystem::create_directory(deep);
    }
    const std::string names[] = {dir_.file(std::string(255, 'n')),
                                 deep + "/" + std::string(4090 - deep.size(), 'p')};
    for (const std::string& output : names) {
        write_file(output, "the old output\n");
        const ino_t inode = inode_of(output);
        const std::string console = run_shell(zentrok("d", packed_, output));
        EXPECT_TRUE(contains(console, "Wrote 416 / 416 Lychrels to")) << console.substr(0, 300);
        EXPECT_EQ(read_file(output), read_file(unpacked_));
        EXPECT_NE(inode_of(output), inode) << "replaced, not written over";
        std::filesystem::remove(output);
    }
    EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
}

TEST_F(OutputFile, WithoutRoomForASecondCopyTheTemporaryFolderHoldsTheNewContent) {
    // A sparse file of 1 TiB, more than the disk has free: its new content is completed in
    // TMPDIR and written over it in place (the file keeps its inode). With no usable
    // TMPDIR it is replaced from beside it as usual.
    write_file(out_, "the old output\n");
    std::error_code error;
    std::filesystem::resize_file(out_, std::uintmax_t{1} << 40, error);
    if (error) GTEST_SKIP() << "this file system takes no sparse file of 1 TiB";
    const std::string temporary = dir_.file("temporary");
    std::filesystem::create_directory(temporary);
    for (const bool usable : {true, false}) {
        SCOPED_TRACE(usable ? "TMPDIR" : "no TMPDIR");
        std::filesystem::resize_file(out_, std::uintmax_t{1} << 40);
        const ino_t inode = inode_of(out_);
        const std::string folder = usable ? temporary : dir_.file("no-such-folder");
        const std::string console = run_shell("TMPDIR='" + folder + "' " + zentrok("d", packed_, out_));
        EXPECT_TRUE(contains(console, "Wrote 416 / 416 Lychrels to \"" + out_ + "\"\n")) << console;
        ASSERT_LT(std::filesystem::file_size(out_), std::uintmax_t{1} << 20);
        EXPECT_EQ(read_file(out_), read_file(unpacked_));
        EXPECT_EQ(inode_of(out_) == inode, usable);
        EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
    }
}

// The commands of `command`, run as the user nobody when the tests run as root (which may
// write any file), with the test's folder given to that user.
std::string as_ordinary_user(const TempDir& dir, const std::string& command) {
    if (geteuid() != 0) return run_shell(command);
    run_shell("chown -R 65534:65534 '" + dir.path().string() + "'");
    return run_shell("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \"" + command +
                     "\"");
}

// A file system of its own, mounted for the test and unmounted after it; mounted() is
// false where the caller may not mount one.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, const std::string& size) : folder_(folder) {
        std::filesystem::create_directory(folder);
        int status = -1;
        if (geteuid() == 0) {
            run_shell("mount -t tmpfs -o size=" + size + " zentrok-test '" + folder + "' 2>/dev/null",
                      &status);
        }
        mounted_ = status == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) run_shell("umount '" + folder_ + "'");
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST_F(OutputFile, AFullFileSystemLeavesTheFileWrittenInPlaceAsItWas) {
    // The file system is full: no room for a second copy, so the new content is completed
    // in TMPDIR, and the existing file, far shorter, has no room for it either.
    const std::string small = dir_.file("small");
    SmallFileSystem system(small, "256k");
    if (!system.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
    const std::string temporary = dir_.file("temporary");
    std::filesystem::create_directory(temporary);
    // Packed, 12,000 numbers spread apart take more than the page the old packed file holds.
    const std::string spread = dir_.file("spread.txt");
    std::string numbers;
    for (long long n = 1; n <= 12000; ++n) numbers += std::to_string(n * 1000003) + "\n";
    write_file(spread, numbers);
    const std::string old_packed = "196\n";
    const struct {
        const char* mode;
        std::string input;
        std::string old_content;
    } cases[] = {{"a", spread, ""}, {"d", packed_, "the old output\n"}, {"e", packed_, "196\n"}};
    const std::string output = small + "/out";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        if (c.old_content.empty()) {
            write_file(dir_.file("old.txt"), old_packed);
            run_shell(zentrok("a", dir_.file("old.txt"), output));
        } else {
            write_file(output, c.old_content);
        }
        const std::string before = read_file(output);
        ASSERT_FALSE(before.empty());
        run_shell("dd if=/dev/zero of='" + small + "/fill' bs=4096 2>/dev/null");
        const std::string console =
            run_shell("TMPDIR='" + temporary + "' " + zentrok(c.mode, c.input, output));
        EXPECT_TRUE(contains(console, "Cannot write \"" + output +
                                          "\".\n(No space left on device)\n"))
            << console;
        EXPECT_FALSE(contains(console, " to \"" + output + "\"\n")) << console;
        EXPECT_EQ(read_file(output), before);
        EXPECT_EQ(temporaries_in(small), 0);
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
        std::filesystem::remove(small + "/fill");
    }
}

// Runs `command` as the user nobody when `nobody`, else as the caller (root).
std::string run_as(bool nobody, const std::string& command) {
    if (!nobody) return run_shell(command);
    return run_shell("setpriv --reuid=65534 --regid=65534 --clear-groups sh -c \"" + command + "\"");
}

TEST_F(OutputFile, ALinkInASharedStickyFolderIsFollowedOnlyAsTheKernelAllows) {
    // The kernel's rule for links in a sticky folder writable by all (fs.protected_symlinks):
    // followed only when the caller or the folder's owner owns the link; applied by the
    // program whatever the machine's setting.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be two users";
    const uid_t nobody = 65534;
    const std::string victim = dir_.file("victim.txt");
    const std::string real = dir_.file("real");
    std::filesystem::create_directory(real);
    chmod(real.c_str(), 0777);
    chmod(dir_.path().string().c_str(), 0755);
    chmod(packed_.c_str(), 0644);
    struct Folder {
        const char* name;
        mode_t mode;
        uid_t owner;
    };
    const Folder shared{"shared", 01777, 0};
    const Folder nobodys{"nobodys", 01777, nobody};
    const Folder plain{"plain", 0777, 0};
    const Folder sticky_only{"sticky-only", 01755, 0};
    const struct {
        const char* what;
        Folder folder;
        uid_t link_owner;
        bool run_as_nobody;
        bool through_folder;  // the link stands for a folder on the way
        bool followed;
    } cases[] = {
        {"another user's link, root runs", shared, nobody, false, false, false},
        {"another user's link to a folder, root runs", shared, nobody, false, true, false},
        {"the caller's own link", shared, nobody, true, false, true},
        {"the folder owner's link", shared, 0, true, false, true},
        {"the link of the folder's owner, root runs", nobodys, nobody, false, false, true},
        {"a folder that is not sticky", plain, nobody, false, false, true},
        {"a sticky folder not writable by all", sticky_only, nobody, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir_.file(c.folder.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), c.folder.owner, c.folder.owner), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folder.mode), 0);
        write_file(victim, "the old output\n");
        chmod(victim.c_str(), 0666);
        std::filesystem::remove(real + "/victim.txt");
        write_file(real + "/victim.txt", "the old output\n");
        chmod((real + "/victim.txt").c_str(), 0666);
        const std::string link = folder + "/link";
        std::filesystem::create_symlink(c.through_folder ? real : victim, link);
        ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        const std::string output = c.through_folder ? link + "/victim.txt" : link;
        const std::string target = c.through_folder ? real + "/victim.txt" : victim;
        const std::string console = run_as(c.run_as_nobody, zentrok("d", packed_, output));
        if (c.followed) {
            EXPECT_TRUE(contains(console, "Wrote 416 / 416 Lychrels to \"" + output + "\"\n"))
                << console;
            EXPECT_EQ(read_file(target), read_file(unpacked_));
        } else {
            EXPECT_TRUE(contains(console, "Cannot open \"" + output +
                                              "\" for output.\n(Permission denied)\n"))
                << console;
            EXPECT_EQ(read_file(target), "the old output\n");
        }
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
        EXPECT_EQ(temporaries_in(real), 0);
    }
    // A new output of m, i and x, through another user's link to a folder.
    const std::string link = dir_.file("shared") + "/link";
    std::filesystem::remove(link);
    std::filesystem::create_symlink(real, link);
    ASSERT_EQ(lchown(link.c_str(), nobody, nobody), 0);
    const std::string through = link + "/new.ztk";
    const std::string console = run_shell(test_support::zentrok_command(
        "m '" + packed_ + "' '" + packed_ + "' '" + through + "'"));
    EXPECT_TRUE(contains(console, "Cannot open \"" + through + "\" for output.\n(Permission denied)\n"))
        << console;
    EXPECT_FALSE(file_exists(real + "/new.ztk"));
}

TEST_F(OutputFile, WhatTheCallerMayNotWriteIsRefusedAndAWritableFileIsWritten) {
    const std::string locked = dir_.file("locked");
    std::filesystem::create_directory(locked);
    const std::string inside = locked + "/out.txt";
    const std::string fresh = locked + "/new.txt";
    write_file(out_, "the old output\n");
    write_file(inside, "the old output\n");
    chmod(out_.c_str(), 0444);
    chmod(locked.c_str(), 0555);
    const struct {
        const char* what;
        std::string output;
        bool refused;
    } cases[] = {{"a read-only file", out_, true},
                 {"a new file in a read-only folder", fresh, true},
                 {"a writable file in a read-only folder", inside, false}};
    for (const auto& c : cases) {
        const std::string console = as_ordinary_user(dir_, zentrok("d", packed_, c.output));
        if (c.refused) {
            EXPECT_TRUE(contains(console, "Cannot open \"" + c.output + "\" for output.\n"))
                << c.what << console;
            EXPECT_FALSE(file_exists(c.output) && read_file(c.output) != "the old output\n");
        } else {
            EXPECT_TRUE(contains(console, "Wrote 416 / 416 Lychrels to")) << c.what << console;
            EXPECT_EQ(read_file(c.output), read_file(unpacked_)) << c.what;
        }
    }
    EXPECT_EQ(temporaries_in(locked), 0);
    EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
    chmod(locked.c_str(), 0755);
}

TEST_F(OutputFile, SignalsThatEndARunLeaveNoTemporaryFile) {
    // The list comes through a pipe kept open, so the run waits in its reading; the signal
    // is sent once its temporary file exists.
    const std::string held = "{ cat '" + list_ + "'; while sleep 0.05; do echo; done; } | ";
    const std::string old = read_file(packed_);
    for (const char* signal : {"INT", "TERM", "QUIT", "USR1", "USR2", "ALRM", "XCPU", "HUP"}) {
        write_file(out_, old);
        int status = 0;
        run_shell(held + "sh -c \"(until ls '" + dir_.path().string() +
                      "' | grep -q zentrok-; do sleep 0.01; done; kill -" + signal +
                      " \\$\\$) & exec " + zentrok("a", "/dev/stdin", out_) + " >/dev/null\"",
                  &status);
        EXPECT_NE(status, 0) << signal;
        EXPECT_EQ(read_file(out_), old) << signal;
        EXPECT_EQ(temporaries_in(dir_.path().string()), 0) << signal;
    }
}

TEST_F(OutputFile, ClosedConsoleAndFileSizeLimitEndInAnAnswer) {
    // A console whose reader is gone: the run goes on, completes and ends as usual.
    const std::string status_file = dir_.file("status");
    run_shell("{ " + zentrok("a", list_, out_) + "; echo $? >'" + status_file + "'; } | true");
    EXPECT_EQ(read_file(status_file), "0\n");
    EXPECT_TRUE(contains(read_file(out_), "a list of 416 Lychrels"));
    EXPECT_EQ(read_file(out_).size(), read_file(packed_).size());
    // A file size limit: the write past it fails and the run says so.
    write_file(out_, "the old output\n");
    int status = -1;
    const std::string console =
        run_shell("ulimit -f 2; " + zentrok("d", packed_, out_), &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(contains(console, "Cannot write \"" + out_ + "\".\n")) << console;
    EXPECT_EQ(read_file(out_), "the old output\n");
    EXPECT_EQ(temporaries_in(dir_.path().string()), 0);
}

}  // namespace

#elif defined(_WIN32)

#include <share.h>

#include <cstdio>
#include <string>

#include "cli/drivers.h"
#include "compress/position_store.h"
#include "tests/test_support.h"

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

std::string run_mode(char mode, const std::string& in, const std::string& out) {
    test_support::StdoutCapture capture;
    if (mode == 'a') {
        zentrok::compress_list(in.c_str(), out.c_str(), zentrok::kDefaultStoreBudget);
    } else {
        zentrok::expand_list(in.c_str(), out.c_str());
    }
    return capture.take();
}

TEST(OutputFile, AnOutputAnotherProgramHoldsOpenIsWrittenInPlace) {
    // A file open elsewhere without leave to delete it takes no rename: the new content,
    // once complete, is written over it in place.
    TempDir dir;
    std::string list;
    for (int n = 1; n <= 3000; ++n) list += std::to_string(n) + "\n";
    write_file(dir.file("list.txt"), list);
    run_mode('a', dir.file("list.txt"), dir.file("list.ztk"));
    run_mode('d', dir.file("list.ztk"), dir.file("unpacked.txt"));
    const std::string out = dir.file("out.txt");
    write_file(out, "the old output\n");
    std::FILE* held = _fsopen(out.c_str(), "rb", _SH_DENYNO);
    ASSERT_NE(held, nullptr);
    const std::string console = run_mode('d', dir.file("list.ztk"), out);
    std::fclose(held);
    EXPECT_NE(console.find("Wrote 416 / 416 Lychrels to \"" + out + "\""), std::string::npos) << console;
    EXPECT_EQ(read_file(out), read_file(dir.file("unpacked.txt")));
}

}  // namespace

#endif
