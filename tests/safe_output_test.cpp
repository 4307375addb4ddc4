// The safe output of the library: the file at its path only once committed, nothing left
// otherwise, an existing file replaced only when asked, and every failed call told.
#include <gtest/gtest.h>

#include <zentrok/safe_output.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace zentrok {
namespace {

using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The system's calls, but those named `failing` fail, leaving `cause` in errno; "write"
// hands out a stream that takes no write.
class FailingOutputCalls : public OutputCalls {
public:
    // The name is matched against "create", "write", "sync", "close", "rename" and "folder sync".
    // Any other name makes no call fail, so a test can pass a stage such as "finish" and get the
    // system's plain behaviour.
    explicit FailingOutputCalls(std::string failing, int cause = EIO)
        : failing_(std::move(failing)), cause_(cause) {}

    std::FILE* create_beside(const char* path, const char* tag, char* name, std::size_t room,
                             int* descriptor) override {
        if (fails("create")) return nullptr;
        // For "write" the file is really created first, then reopened for reading only. Its name
        // thus exists in the folder and has to be cleaned up, while bytes put into the stream are
        // refused.
        std::FILE* file = OutputCalls::create_beside(path, tag, name, room, descriptor);
        if (file == nullptr || failing_ != "write") return file;
        std::fclose(file);
        return std::fopen(name, "rb");
    }
    bool sync(std::FILE* file) override { return !fails("sync") && OutputCalls::sync(file); }
    bool close(std::FILE* file) override {
        // The stream is closed even when the call is to fail, so no handle stays open. fails()
        // comes after it, so that the real close cannot overwrite the cause left in errno.
        const bool closed = OutputCalls::close(file);
        return !fails("close") && closed;
    }
    bool replace(const char* from, const char* to) override {
        // replace() and rename_new() both answer to "rename", so one case covers the placing step
        // whether or not an existing file may be replaced.
        return !fails("rename") && OutputCalls::replace(from, to);
    }
    bool rename_new(const char* from, const char* to) override {
        return !fails("rename") && OutputCalls::rename_new(from, to);
    }
    bool sync_folder_of(const char* path) override {
        return !fails("folder sync") && OutputCalls::sync_folder_of(path);
    }

private:
    bool fails(const char* call) {
        // errno is touched only on a match; calls that go through leave the system's own value
        // there.
        if (failing_ != call) return false;
        errno = cause_;
        return true;
    }

    std::string failing_;
    int cause_;
};

// The names in `folder`.
std::vector<std::string> names_in(const TempDir& folder) {
    std::vector<std::string> names;
    // The order of a directory listing is unspecified, so callers compare whole lists only where
    // at most one name is expected, and otherwise just the size.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

void write_text(SafeOutput* output, const std::string& text) {
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), output->stream()), text.size());
}

TEST(SafeOutput, CommitPutsTheWholeFileAtItsPathAndLeavesNothingBeside) {
    for (const Replace replace : {Replace::no, Replace::yes}) {
        TempDir dir;
        const std::string path = dir.file("out.ztk");
        // The old text is the longer one, so writing over it in place without cutting it would
        // leave a tail after "new bytes".
        if (replace == Replace::yes) write_file(path, "old content, longer than the new");
        SafeOutput output;
        ASSERT_EQ(output.open(path.c_str(), replace), Status::ok);
        // Copied into a string, because temporary_name() gives null once the commit is done.
        const std::string name = output.temporary_name();
        // rfind from position 0 tests for a prefix: the temporary file lies in the same folder as
        // the output, with its name built on the output's.
        EXPECT_EQ(name.rfind(path + ".zentrok-", 0), 0u) << name;
        write_text(&output, "new ");
        const std::uint8_t bytes[] = {'b', 'y', 't', 'e', 's'};
        // The stream took "new " and the sink takes "bytes"; the file must hold both in the order
        // of the calls, "new bytes".
        ASSERT_EQ(output.sink()->write(bytes, sizeof bytes), Status::ok);
        // Until the commit the path holds what it held.
        EXPECT_EQ(file_exists(path), replace == Replace::yes);
        ASSERT_EQ(output.commit(), Status::ok);
        EXPECT_EQ(read_file(path), "new bytes");
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.ztk"});
        EXPECT_TRUE(output.folder_synced());
        EXPECT_EQ(output.temporary_name(), nullptr);
    }
}

TEST(SafeOutput, WithoutACommitNothingIsLeftAndTheOldFileStays) {
    // Given up after the open, after finish() (the content complete beside the path), and
    // after a rename that failed.
    for (const char* stage : {"open", "finish", "rename"}) {
        for (const bool existing : {false, true}) {
            TempDir dir;
            const std::string path = dir.file("out.txt");
            if (existing) write_file(path, "old");
            // Only "rename" names a call here. With "open" and "finish" nothing fails, and the
            // output is simply destroyed at that point.
            FailingOutputCalls calls(stage);
            {
                // The inner block ends the output's life before the folder is listed, since its
                // destructor is what removes the temporary file. The calls object is declared
                // outside because the output uses it until then.
                SafeOutput output(&calls);
                ASSERT_EQ(output.open(path.c_str(), Replace::yes), Status::ok);
                write_text(&output, "new");
                // Comparing with a std::string compares the text; two plain char pointers would
                // compare addresses.
                if (stage != std::string("open")) {
                    ASSERT_EQ(output.finish(), Status::ok);
                    ASSERT_NE(output.temporary_name(), nullptr);
                    EXPECT_EQ(read_file(output.temporary_name()), "new");
                }
                if (stage == std::string("rename")) {
                    EXPECT_EQ(output.place(), Status::write_failed);
                }
            }
            const auto expected = existing ? std::vector<std::string>{"out.txt"}
                                           : std::vector<std::string>{};
            EXPECT_EQ(names_in(dir), expected) << stage;
            if (existing) {
                EXPECT_EQ(read_file(path), "old") << stage;
            }
        }
    }
}

TEST(SafeOutput, AnExistingFileIsReplacedOnlyWhenAsked) {
    TempDir dir;
    const std::string path = dir.file("out.ztk");
    write_file(path, "old");
    {
        SafeOutput output;
        EXPECT_EQ(output.open(path.c_str()), Status::output_exists);
        EXPECT_EQ(output.stream(), nullptr);
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.ztk"});
    // A file that appears while the output is written is not replaced either.
    const std::string late = dir.file("late.ztk");
    {
        SafeOutput output;
        ASSERT_EQ(output.open(late.c_str()), Status::ok);
        write_text(&output, "new");
        // The file appears after open() has found the path free, so only the placing step can
        // notice it.
        write_file(late, "came first");
        EXPECT_EQ(output.commit(), Status::output_exists);
    }
    EXPECT_EQ(read_file(late), "came first");
    EXPECT_EQ(names_in(dir).size(), 2u);
#ifndef _WIN32
    // A dangling link is something at the path too.
    const std::string link = dir.file("link.ztk");
    // The link's target does not exist, so a check that follows links would find the path free.
    std::filesystem::create_symlink(dir.file("nowhere"), link);
    SafeOutput output;
    EXPECT_EQ(output.open(link.c_str()), Status::output_exists);
#endif
}

TEST(SafeOutput, EveryFailedCallIsToldAndLeavesNothing) {
    struct Case {
        const char* failing;
        Status open;
        Status commit;
    };
    const Case cases[] = {
        {"create", Status::write_failed, Status::write_failed},
        {"write", Status::ok, Status::write_failed},
        {"sync", Status::ok, Status::write_failed},
        {"close", Status::ok, Status::write_failed},
        {"rename", Status::ok, Status::write_failed},
    };
    for (const Case& c : cases) {
        for (const Replace replace : {Replace::no, Replace::yes}) {
            TempDir dir;
            const std::string path = dir.file("out.ztk");
            // ENOSPC differs from the default EIO, so the errno checks show that the given cause
            // comes through.
            FailingOutputCalls calls(c.failing, ENOSPC);
            {
                SafeOutput output(&calls);
                ASSERT_EQ(output.open(path.c_str(), replace), c.open) << c.failing;
                if (c.open != Status::ok) {
                    EXPECT_EQ(errno, ENOSPC) << c.failing;
                    EXPECT_EQ(output.commit(), Status::write_failed) << c.failing;
                    continue;
                }
                // A write that fails leaves its mark on the stream, not a status here.
                std::fwrite("new", 1, 3, output.stream());
                EXPECT_EQ(output.commit(), c.commit) << c.failing;
                // The "write" case never goes through fails(), so errno is not set to the chosen
                // cause there.
                if (c.failing != std::string("write")) {
                    EXPECT_EQ(errno, ENOSPC) << c.failing;
                }
            }
            EXPECT_TRUE(names_in(dir).empty()) << c.failing;
        }
    }
}

TEST(SafeOutput, AFolderNotSyncedLeavesTheFileInPlaceAndTellsWhy) {
    TempDir dir;
    const std::string path = dir.file("out.ztk");
    FailingOutputCalls calls("folder sync", EROFS);
    SafeOutput output(&calls);
    ASSERT_EQ(output.open(path.c_str()), Status::ok);
    write_text(&output, "new");
    // The file is already in place when the folder is synced, so the commit still succeeds and the
    // failure is told apart, through folder_synced() and folder_error().
    ASSERT_EQ(output.commit(), Status::ok);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_FALSE(output.folder_synced());
    EXPECT_EQ(output.folder_error(), EROFS);
}

TEST(SafeOutput, AKeptTemporaryFileOutlivesTheOutput) {
    TempDir dir;
    const std::string path = dir.file("out.ztk");
    std::string kept;
    {
        SafeOutput output;
        ASSERT_EQ(output.open(path.c_str()), Status::ok);
        write_text(&output, "copy");
        ASSERT_EQ(output.finish(), Status::ok);
        // The name must be taken before keep(), which makes the output forget it.
        kept = output.temporary_name();
        output.keep();
        EXPECT_EQ(output.temporary_name(), nullptr);
        // After keep() the output has no file left to place, so this fails and the path stays
        // empty.
        EXPECT_EQ(output.place(), Status::write_failed);
    }
    EXPECT_EQ(read_file(kept), "copy");
    EXPECT_FALSE(file_exists(path));
}

}  // namespace
}  // namespace zentrok
