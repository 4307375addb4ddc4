// What differs between Windows and Linux, and what must not: text lists are read and
// written in text mode, packed files as raw bytes, so the same packed file serves both.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include "cli/drivers.h"
#include "cli/platform.h"
#include "expand/line_writer.h"
#include "format/chunk_digest.h"
#include "tests/test_support.h"

using namespace zentrok;

using test_support::kTextLineEnd;
using test_support::read_file;
using test_support::write_file;
using namespace std::string_literals;

namespace {

// The packed file of the list 196, 10000 written to the path "196.ztk", byte for byte:
// the info text, 0x1A filler, the digest and the codes C3 F2 01 61. The digest is what
// md5sum gives for the codes put into a 1 MiB chunk of zeros.
std::string packed_196_10000() {
    std::string file =
        "\nThis file contains a list of 2 Lychrels.\nUse \"zentrok d 196.ztk <file.out> to "
        "extract it.\n\n";
    file.resize(496, '\x1A');
    file += "\xB5\x22\xE8\xDF\x7F\xE0\xD2\xD2\x5F\x42\xD6\x25\xCC\x20\x54\x2F"s;
    file += "\xC3\xF2\x01\x61"s;
    return file;
}

// Runs each test in a fresh folder of its own, so that packed files can be written to the
// same relative path on every platform: the path is part of the info text.
class Platform : public testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    static void pack(const char* list, const char* packed) {
        test_support::StdoutCapture console;
        compress_list(list, packed);
    }
    static std::string unpack(const char* packed, const char* list) {
        test_support::StdoutCapture console;
        expand_list(packed, list);
        return console.take();
    }

  private:
    test_support::TempDir dir_;
    std::filesystem::path previous_;
};

// Writing over a file in place: the opening cuts nothing, securing room changes no byte
// (on Windows the file grows by zero bytes), and the file ends cut to its new length.
TEST_F(Platform, WritingOverAFileKeepsItsBytesUntilWrittenAndCutsItAtTheEnd) {
    write_file("out.txt", "0123456789");
    std::FILE* file = open_to_write_over("out.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_file("out.txt"), "0123456789");
    ASSERT_TRUE(secure_room(file, std::uint64_t{1} << 20));
    const std::string secured = read_file("out.txt");
    EXPECT_EQ(secured.substr(0, 10), "0123456789");
    EXPECT_EQ(secured.find_first_not_of('\0', 10), std::string::npos);
    ASSERT_EQ(std::fwrite("abc", 1, 3, file), 3u);
    ASSERT_TRUE(cut_to(file, 3));
    std::uint64_t length = 0;
    ASSERT_TRUE(length_of(file, &length));
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(read_file("out.txt"), "abc");
}

TEST_F(Platform, ListsOfEveryLineEndPackToTheSameFile) {
    const struct {
        const char* what;
        const char* list;
    } cases[] = {
        {"line feeds", "196\n10000\n"},
        {"carriage returns and line feeds", "196\r\n10000\r\n"},
        {"no line end after the last number", "196\r\n10000"},
    };
    for (const auto& c : cases) {
        write_file("list.txt", c.list);
        pack("list.txt", "196.ztk");
        EXPECT_EQ(read_file("196.ztk"), packed_196_10000()) << c.what;
    }
}

TEST_F(Platform, UnpackedListEndsItsLinesInTheTextLineEnd) {
    write_file("196.ztk", packed_196_10000());
    const std::string console = unpack("196.ztk", "list.txt");
    EXPECT_NE(console.find("Wrote 2 / 2 Lychrels to \"list.txt\"\n"), std::string::npos) << console;
    EXPECT_EQ(read_file("list.txt"), std::string(29, ' ') + "196" + kTextLineEnd +
                                         std::string(27, ' ') + "10000" + kTextLineEnd);
    // The unpacker writes its lines in binary with kLineEnd: it must be the line end that
    // this platform's C library writes for "\n" in text mode, as the tests take it to be.
    std::FILE* text = std::fopen("text-mode.txt", "wt");
    ASSERT_NE(text, nullptr);
    std::fputs("196\n", text);
    std::fclose(text);
    EXPECT_EQ(read_file("text-mode.txt"), "196"s + kLineEnd);
    EXPECT_EQ(read_file("text-mode.txt"), "196"s + kTextLineEnd);
}

// Windows reads a text file only up to a byte 0x1A (Ctrl-Z); elsewhere it is one more
// byte that is not a digit.
TEST_F(Platform, CtrlZEndsTheListOnWindowsOnly) {
    write_file("list.txt", "196\x1A\n879\n");
    pack("list.txt", "out.ztk");
    const std::string packed = read_file("out.ztk");
#ifdef _WIN32
    write_file("list.txt", "196\n");
#else
    write_file("list.txt", "196\n879\n");
#endif
    pack("list.txt", "out.ztk");
    EXPECT_EQ(packed, read_file("out.ztk"));
}

// An unpacked list, its padding and line ends included, packs again to the file it came
// from (the script that runs the Windows build does the same across the two platforms).
TEST_F(Platform, UnpackedListPacksAgainToTheSameFile) {
    write_file("196.ztk", packed_196_10000());
    unpack("196.ztk", "list.txt");
    std::filesystem::rename("196.ztk", "first.ztk");
    pack("list.txt", "196.ztk");
    EXPECT_EQ(read_file("196.ztk"), read_file("first.ztk"));
}

// The process asks for logical processor 1 alone and, on Windows, for the priority class
// above normal. Both are put back afterwards, for the tests that follow.
#ifdef _WIN32
TEST(PlaceProcess, RunsOnTheSecondProcessorAboveNormalPriority) {
    const HANDLE process = GetCurrentProcess();
    DWORD_PTR before = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(process, &before, &system));
    const DWORD priority = GetPriorityClass(process);
    place_process();
    DWORD_PTR after = 0;
    ASSERT_TRUE(GetProcessAffinityMask(process, &after, &system));
    const DWORD raised = GetPriorityClass(process);
    SetProcessAffinityMask(process, before);
    SetPriorityClass(process, priority);
    if (system & 2) {
        EXPECT_EQ(after, DWORD_PTR{2});
    }
    EXPECT_EQ(raised, DWORD{ABOVE_NORMAL_PRIORITY_CLASS});
}
#else
TEST(PlaceProcess, RunsOnTheSecondProcessorAlone) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    place_process();
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    sched_setaffinity(0, sizeof before, &before);
    if (CPU_ISSET(1, &before)) {
        EXPECT_EQ(CPU_COUNT(&after), 1);
        EXPECT_TRUE(CPU_ISSET(1, &after));
    }
}

// The writeback starts from what the stream still holds: those bytes reach the file
// first.
TEST_F(Platform, StartingTheWritebackHandsTheBufferedBytesToTheFile) {
    std::FILE* file = std::fopen("list.txt", "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite("12345", 1, 5, file), 5u);
    start_writeback(file, 0, 5);
    EXPECT_EQ(read_file("list.txt"), "12345");
    std::fclose(file);
}
#endif

}  // namespace
