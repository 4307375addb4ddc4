// Small helpers shared by the tests: temporary folders and files, numbers and seeds
// written as text, and running the built executable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <zentrok/list_reader.h>

#include "format/chunk_digest.h"
#include "seed/packed_number.h"
#include "seed/seed_record.h"
#include "tests/list_numbers.h"

namespace test_support {

using namespace zentrok;

// What a file written in text mode ("wt") ends its lines with: Windows writes a carriage
// return before every line feed.
#ifdef _WIN32
inline constexpr const char* kTextLineEnd = "\r\n";
#else
inline constexpr const char* kTextLineEnd = "\n";
#endif

// A C stream closed when it goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
// The file as a text-mode read gives it, the way a list written with "wt" reads back on
// its own platform: on Windows every CRLF arrives as "\n".
std::string read_text_file(const std::string& path);
bool file_exists(const std::string& path);

// A new empty file open for reading and writing ("w+b"), removed when it is closed or the
// process ends; throws when it cannot be made. Safe, unlike std::tmpfile() on Windows, for
// test processes run side by side.
std::FILE* temporary_stream();

// Standard output of this process sent to a temporary file from construction until
// take(), which puts it back and returns what was written ("\n" line ends).
class StdoutCapture {
  public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string take();

  private:
    std::FILE* sink_;
    int saved_;
};

// Decimal text to a PackedNumber (last 128 digits) and back (no leading zeros; "0" for none).
PackedNumber number_of(const std::string& digits);
std::string digits_of(const PackedNumber& number);

// The 16 bytes as the unpacker's digest report prints them: "%02X " each.
std::string hex_of(const ChunkDigest& digest);

// The chunk digest of a code stream, as compute_chunk_digest gives it for a file holding it.
ChunkDigest digest_of(const std::string& codes);

// The gap codes of `gaps`, as encode_gap writes them.
std::string codes_of(std::initializer_list<std::uint32_t> gaps);

// The nine-byte gap code of `gap` as the format's table lays it out: 0xF8, then the 64
// bits most significant byte first.
std::string nine_byte_code(std::uint64_t gap);

// Worked out from the format's rule alone, for numbers of up to 29 digits (no leading
// zero): the position of the number's class, by the seed counts of each digit count and
// the mixed-radix counter of its pair sums; and the smallest member of the class, each
// pair's upper digit as small as its sum allows.
std::uint64_t enumeration_position(const std::string& digits);
std::string smallest_member_by_pair_sums(const std::string& digits);

// A packed file laid out as the packer lays it out: the info block declaring `count`
// for the path "list.ztk", the digest of `codes`, and `codes` behind it; also for codes
// and counts the packer never writes.
std::string packed_file(const std::string& codes, std::int64_t count);
// The compact file of `positions` (strictly increasing) as the encoder streams it behind
// its head, the output path "list.ztk"; empty when the encoder refuses them.
std::string compact_packed_file(const std::vector<std::uint64_t>& positions);

// The unpacked line of a number given as its digits (up to 32): right-aligned in 32
// columns, then "\n".
std::string line_of(const std::string& digits);

// A seed written as its value bytes from byte 0 up and its digit count, as in (7, 9; L = 3).
SeedRecord seed_of(std::initializer_list<int> values, int length);
SeedRecord seed_of_digits(const std::string& digits);
SeedRecord zero_seed();
// The seed `steps` calls of next_seed after the zero seed.
SeedRecord seed_at(std::uint64_t steps);
std::string smallest_of(const SeedRecord& seed);

// A list held in a temporary file, attached to a ListStream with its own buffer.
class ListFile {
  public:
    explicit ListFile(const std::string& text, std::size_t buffer_size = kListBufferSize);
    ~ListFile();
    ListFile(const ListFile&) = delete;
    ListFile& operator=(const ListFile&) = delete;
    ListStream* stream() { return &stream_; }

  private:
    std::FILE* file_;
    unsigned char* buffer_;
    ListStream stream_;
};

#ifndef _WIN32
// A list that comes through a pipe holding `text`: it can be read once, never rewound.
class PipeList {
  public:
    explicit PipeList(const std::string& text);
    ~PipeList();
    PipeList(const PipeList&) = delete;
    PipeList& operator=(const PipeList&) = delete;
    ListStream* stream() { return &stream_; }

  private:
    std::FILE* file_;
    unsigned char buffer_[kListBufferMin];
    ListStream stream_;
};
#endif

#ifndef _WIN32
// A stream (binary reading, seekable; glibc's fopencookie) over `bytes` whose reads fail
// from offset `fail_from` on. The stream uses `reads` until it is closed.
struct FailingReads {
    std::string bytes;
    std::size_t fail_from;
    std::size_t at = 0;
};
std::FILE* failing_stream(FailingReads* reads);
#endif

#ifndef _WIN32
// Runs `body` in a child process whose standard output goes back through a pipe, and
// returns what the child printed; *status receives its status as waitpid gives it. The
// child ends with exit status 0 once `body` returns (2 when it throws). Throws when the
// pipe or the child cannot be had.
std::string console_of_child(const std::function<void()>& body, int* status);
#endif

// Whether `part` occurs in `text`.
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The progress lines ("Block = ...") of a packing run's console, each with its time
// figures left out: "Time = 3 / 7\n" reads "Time\n".
std::vector<std::string> progress_lines(const std::string& console);

// Runs the built zentrok executable with `args`, each argument in single quotes as a POSIX
// shell takes it (on Windows they are turned into the double quotes of cmd.exe), returning
// its standard output with "\n" line ends; *status receives the exit status.
std::string run_zentrok(const std::string& args, int* status);

// The command line that runs the built executable with `args`, quoted as run_zentrok does.
std::string zentrok_command(const std::string& args);

// The hexadecimal digests md5sum gives for `files`, all in one run, keyed by file name;
// empty when md5sum cannot be run.
std::map<std::string, std::string> md5sum_of(const std::vector<std::string>& files);

// Runs `command` through the shell and returns its standard output; *status, when given,
// receives the exit status.
std::string run_shell(const std::string& command, int* status = nullptr);

// The classes of 29 digits whose outer two pair sums are 9 or 10, the other twelve 8, 9
// or 10 and the middle digit 5, in increasing order: 4 x 3^12 classes standing for
// (9 + 9)(10 + 9)(9 + 10 + 9)^12 numbers, past 2^64 in one digit count.
std::vector<std::uint64_t> classes_past_two_to_the_sixty_four();

}  // namespace test_support
