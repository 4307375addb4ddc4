/*
 * Supplies the tests with scratch files, captured output, hand-built packed files and results
 * worked out apart from the library. Much of it rests on temporary_stream(): digest_of() writes
 * codes to such a stream to hash them, and the two packed-file builders put an info block with
 * that digest before the codes. Commands go through run_shell(), which run_zentrok() and
 * md5sum_of() share. Set-up that fails mostly throws std::runtime_error, which ends the test at
 * hand. Capturing standard output redirects the descriptor of the whole process, so it covers
 * whatever writes there in the meantime.
 */
#include "tests/test_support.h"

#include <zentrok/classes.h>

#include "format/compact_code.h"
#include "format/packed_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

using namespace zentrok;

namespace test_support {

TempDir::TempDir() {
    std::random_device device;
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                ("zentrok-test-" + std::to_string(device()) + std::to_string(device()));
        // False means the name is taken, perhaps by another test process, and a new one is drawn.
        // Other failures throw, so the loop does not spin on a folder that cannot be written.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code does not throw on a file it cannot remove, which in a
    // destructor would end the process.
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Binary, so the bytes come back unchanged on each platform. A file that cannot be opened gives an
// empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text mode, which on Windows turns CRLF into "\n"; elsewhere it gives the same as read_file().
std::string read_text_file(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// The caller owns the stream and closes it with fclose. It is open for reading and writing and
// does not come back null: a failure throws.
std::FILE* temporary_stream() {
    // Windows' tmpfile() is not safe for test processes run side by side: under Wine, with four
    // at once, about one call in a hundred gets no file or a file another process holds too.
    // The files live in a folder of this process's own instead.
    static const TempDir folder;
    // Gives each stream of the process its own name, so an open file is not truncated by the next
    // call.
    static unsigned next = 0;
    const std::string path = folder.file("stream-" + std::to_string(next++));
#ifdef _WIN32
    // "D": the file goes when the stream is closed.
    std::FILE* stream = std::fopen(path.c_str(), "w+bD");
#else
    std::FILE* stream = std::fopen(path.c_str(), "w+b");
    // On POSIX systems an unlinked file lives on while it is open, so the space is freed at
    // fclose, even if the process dies.
    if (stream) std::remove(path.c_str());
#endif
    if (!stream) throw std::runtime_error("cannot create a temporary file");
    return stream;
}

namespace {

#ifdef _WIN32
// The two platforms name these four calls differently; the wrappers let StdoutCapture be written
// once.
int descriptor_of(std::FILE* stream) { return _fileno(stream); }
int duplicate(int fd) { return _dup(fd); }
int duplicate_onto(int fd, int onto) { return _dup2(fd, onto); }
void close_descriptor(int fd) { _close(fd); }
#else
int descriptor_of(std::FILE* stream) { return fileno(stream); }
int duplicate(int fd) { return dup(fd); }
int duplicate_onto(int fd, int onto) { return dup2(fd, onto); }
void close_descriptor(int fd) { close(fd); }
#endif

}  // namespace

StdoutCapture::StdoutCapture() : sink_(temporary_stream()) {
    // Text still in the buffer belongs to the output before the capture; unflushed, it would end
    // up in the sink.
    std::fflush(stdout);
    // A second descriptor for the real output, which take() needs to put it back after standard
    // output has been pointed at the sink.
    saved_ = duplicate(descriptor_of(stdout));
    if (saved_ < 0 || duplicate_onto(descriptor_of(sink_), descriptor_of(stdout)) < 0) {
        // The destructor does not run for an object whose constructor throws, so the sink is
        // closed here.
        std::fclose(sink_);
        throw std::runtime_error("cannot capture standard output");
    }
}

StdoutCapture::~StdoutCapture() {
    // Puts standard output back if the test did not call take() itself; after an earlier take() it
    // does nothing.
    take();
    std::fclose(sink_);
}

// Ends the capture and returns its text. saved_ below 0 marks a capture already ended, so a second
// call gives an empty string.
std::string StdoutCapture::take() {
    if (saved_ < 0) return "";
    // Before the switch back, or the last buffered text would go to the real output and be missing
    // from the result.
    std::fflush(stdout);
    duplicate_onto(saved_, descriptor_of(stdout));
    close_descriptor(saved_);
    saved_ = -1;
    std::string text;
    // The redirected descriptor shares its file offset with the sink, so the offset stands behind
    // the captured text until it is rewound.
    std::rewind(sink_);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, sink_)) > 0;) {
        text.append(chunk, got);
    }
#ifdef _WIN32
    // As a text-mode read of the console gives it.
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a '\r' directly before '\n' and keeps any other: "a\r\n" becomes "a\n", while
        // "a\rb" stays.
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') lines.push_back(text[i]);
    }
    text = lines;
#endif
    return text;
}

// Packs decimal digits two to a byte from the last digit on, the lower digit in the low half:
// "123" gives bytes 0x23, 0x01 and then zeros. The text must hold digits alone; past 128 of them
// the leading ones are left out.
PackedNumber number_of(const std::string& digits) {
    PackedNumber number{};
    std::size_t k = 0;
    for (auto it = digits.rbegin(); it != digits.rend() && k < 128; ++it, ++k) {
        const auto digit = static_cast<std::uint8_t>(*it - '0');
        number.bytes[k / 2] =
            static_cast<std::uint8_t>(number.bytes[k / 2] | (k % 2 ? digit << 4 : digit));
    }
    return number;
}

// The inverse of number_of(), without leading zeros: it reads from the highest digit down and
// skips zeros until the text has begun. A number of zeros alone gives "0".
std::string digits_of(const PackedNumber& number) {
    std::string text;
    for (int k = 127; k >= 0; --k) {
        const int digit = (number.bytes[k / 2] >> (k % 2 ? 4 : 0)) & 0x0F;
        if (text.empty() && digit == 0) continue;
        text.push_back(static_cast<char>('0' + digit));
    }
    return text.empty() ? "0" : text;
}

std::string hex_of(const ChunkDigest& digest) {
    std::string text;
    // Two hex digits, the space and the terminating zero.
    char byte[4];
    for (const std::uint8_t b : digest.bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    return text;
}

ChunkDigest digest_of(const std::string& codes) {
    std::FILE* stream = temporary_stream();
    std::fwrite(codes.data(), 1, codes.size(), stream);
    std::rewind(stream);
    std::vector<std::uint8_t> work(kWorkBufferSize);
    ChunkDigest digest;
    const Status result = compute_chunk_digest(stream, work.data(), &digest);
    // Closed before the result is looked at, so that the throw does not leak the stream.
    std::fclose(stream);
    if (result != Status::ok) throw std::runtime_error("digest of a temporary file failed");
    return digest;
}

std::string codes_of(std::initializer_list<std::uint32_t> gaps) {
    std::string codes;
    for (const std::uint32_t gap : gaps) {
        std::uint8_t code[kMaxGapCodeSize];
        // encode_gap() fills the buffer and returns the bytes used; both happen before append()
        // reads from it, as arguments are evaluated before the call.
        codes.append(reinterpret_cast<const char*>(code), encode_gap(gap, code));
    }
    return codes;
}

// Writes the lead byte 0xF8 and then the gap in eight bytes, highest first, however small it is: a
// gap of 1 gives F8, seven zero bytes and 01.
std::string nine_byte_code(std::uint64_t gap) {
    std::string code = "\xF8";
    for (int shift = 56; shift >= 0; shift -= 8) code.push_back(static_cast<char>(gap >> shift));
    return code;
}

// Works out a position from the length and the pair sums alone, so "12", "21" and "30" share one.
// For "1234" the shorter lengths take 9 + 18 + 180 positions, so length 4 starts at 208; the inner
// sum 5 and outer sum 5 give 5 x 18 + 4 = 94, hence 302. The digits must not start with 0.
std::uint64_t enumeration_position(const std::string& digits) {
    const std::size_t length = digits.size();
    // 9 seeds of one digit, 18 x 19^(h-1) of 2h digits, 180 x 19^(h-1) of 2h + 1.
    std::uint64_t start = 1;
    for (std::size_t shorter = 1; shorter < length; ++shorter) {
        std::uint64_t seeds = shorter == 1 ? 9 : shorter % 2 == 0 ? 18 : 180;
        for (std::size_t h = 1; h < shorter / 2; ++h) seeds *= 19;
        start += seeds;
    }
    if (length == 1) return start + static_cast<std::uint64_t>(digits[0] - '1');
    // The counter from its most significant digit down: the middle digit of an odd
    // length, then the pair sums from the innermost out to s_0, which runs from 1.
    std::uint64_t counter =
        length % 2 == 1 ? static_cast<std::uint64_t>(digits[length / 2] - '0') : 0;
    for (std::size_t i = length / 2; i-- > 0;) {
        const auto sum = static_cast<std::uint64_t>(digits[i] - '0' + digits[length - 1 - i] - '0');
        // The outermost pair has 18 possible sums, 1 to 18, as the first digit is not 0, so it
        // counts in base 18 from sum - 1; an inner pair has 19, from 0 to 18.
        counter = i == 0 ? counter * 18 + sum - 1 : counter * 19 + sum;
    }
    return start + counter;
}

// Makes the upper digit of each pair as small as its sum allows and leaves a middle digit alone:
// "52" becomes "16". The first digit must not be 0.
std::string smallest_member_by_pair_sums(const std::string& digits) {
    std::string member = digits;
    const std::size_t length = digits.size();
    for (std::size_t i = 0; i < length / 2; ++i) {
        const int sum = digits[i] - '0' + digits[length - 1 - i] - '0';
        const int lowest = i == 0 ? 1 : 0;
        // The lower digit can take at most 9 of the sum, so the upper one needs at least sum - 9:
        // "75" has sum 12 and gives 3 and 9.
        const int upper = sum - 9 > lowest ? sum - 9 : lowest;
        member[i] = static_cast<char>('0' + upper);
        member[length - 1 - i] = static_cast<char>('0' + sum - upper);
    }
    return member;
}

// The digest covers the codes alone. The count goes into the info block as given, without a check
// against the codes, so a test can declare one that does not match.
std::string packed_file(const std::string& codes, std::int64_t count) {
    InfoBlock info;
    const ChunkDigest digest = digest_of(codes);
    build_info_block(&info, count, "list.ztk", &digest);
    return std::string(reinterpret_cast<const char*>(info.bytes), sizeof info.bytes) + codes;
}

std::string compact_packed_file(const std::vector<std::uint64_t>& positions) {
    // Gathers the encoder's output in memory; its put() always takes the bytes.
    struct Codes final : zentrok::CodeSink {
        Status put(const std::uint8_t* bytes, std::size_t size) override {
            text.append(reinterpret_cast<const char*>(bytes), size);
            return Status::ok;
        }
        std::string text;
    } codes;
    zentrok::CompactEncoder encoder(&codes);
    // The steps must run in this order, and the || stops at the first that fails. finish() comes
    // before the digest, so that the digest is taken over the complete stream.
    if (encoder.start() != Status::ok || encoder.put(positions.data(), positions.size()) != Status::ok ||
        encoder.finish() != Status::ok) {
        return "";
    }
    InfoBlock info;
    const ChunkDigest digest = digest_of(codes.text);
    build_info_block(&info, static_cast<std::int64_t>(positions.size()), "list.ztk", &digest,
                     static_cast<std::int64_t>(zentrok::kMaxCompactCount));
    return std::string(reinterpret_cast<const char*>(info.bytes), sizeof info.bytes) + codes.text;
}

// Right-aligns the digits in 32 columns, 33 bytes with the line end. At most 32 digits fit, as the
// subtraction is unsigned and would wrap.
std::string line_of(const std::string& digits) {
    return std::string(32 - digits.size(), ' ') + digits + "\n";
}

// The values fill the bytes from the first on and the others stay zero. The length is stored as
// given, independently of how many values there are.
SeedRecord seed_of(std::initializer_list<int> values, int length) {
    SeedRecord seed{};
    int i = 0;
    for (int value : values) seed.bytes[i++] = static_cast<std::uint8_t>(value);
    seed.bytes[kSeedCountByte] = static_cast<std::uint8_t>(length);
    return seed;
}

SeedRecord seed_of_digits(const std::string& digits) {
    const PackedNumber number = number_of(digits);
    SeedRecord seed;
    seed_of_number(&seed, &number);
    return seed;
}

SeedRecord zero_seed() {
    SeedRecord seed;
    set_zero_seed(&seed);
    return seed;
}

// Counts from zero_seed(), so 0 steps give that seed itself.
SeedRecord seed_at(std::uint64_t steps) {
    SeedRecord seed = zero_seed();
    advance_seed(&seed, steps);
    return seed;
}

std::string smallest_of(const SeedRecord& seed) {
    PackedNumber number;
    smallest_member(&seed, &number);
    return digits_of(number);
}

// The list reads through file_ and buffer_, so both are kept until the destructor.
ListFile::ListFile(const std::string& text, std::size_t buffer_size)
    : file_(temporary_stream()), buffer_(new unsigned char[buffer_size]) {
    std::fwrite(text.data(), 1, text.size(), file_);
    // C requires a flush or a seek between writing a stream and reading it.
    std::fflush(file_);
    list_attach(&stream_, file_, buffer_, buffer_size);
    list_rewind(&stream_);
}

ListFile::~ListFile() {
    std::fclose(file_);
    delete[] buffer_;
}

#ifndef _WIN32
PipeList::PipeList(const std::string& text) : file_(nullptr) {
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
    // The text fits the pipe's buffer, so the write end can be closed at once.
    const auto written = write(ends[1], text.data(), text.size());
    // While a write end is open, a reader that has used up the text waits for more instead of
    // meeting the end.
    close(ends[1]);
    file_ = fdopen(ends[0], "r");
    if (!file_ || written != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("pipe set-up failed");
    }
    // No rewind as in ListFile: a pipe cannot seek, and its text is read from the start anyway.
    list_attach(&stream_, file_, buffer_, sizeof buffer_);
}

PipeList::~PipeList() {
    std::fclose(file_);
}
#endif

#ifndef _WIN32
// Runs `body` in a forked child and returns what it wrote to standard output. `status` must not be
// null and gets the raw value of waitpid, to be read with WIFEXITED and its kin.
std::string console_of_child(const std::function<void()>& body, int* status) {
    int console_pipe[2];
    if (pipe(console_pipe) != 0) throw std::runtime_error("pipe failed");
    // The child inherits a copy of the buffer; text left in it would be written a second time,
    // into the pipe.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        close(console_pipe[0]);
        close(console_pipe[1]);
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        close(console_pipe[0]);
        dup2(console_pipe[1], STDOUT_FILENO);
        try {
            body();
        } catch (...) {
            // An exception must not unwind into the test runner, which would then go on running
            // tests in the child as well.
            std::_Exit(2);
        }
        std::fflush(stdout);
        // _Exit runs no static destructors. A normal exit would destroy the child's copy of
        // temporary_stream()'s folder and so delete the folder the parent still uses. It need not
        // flush either, hence the fflush before it.
        std::_Exit(0);
    }
    // The parent's own copy of the write end would keep the loop below from ever seeing the end of
    // the output.
    close(console_pipe[1]);
    std::string console;
    char buffer[4096];
    // Read to the end before waiting: a child that writes more than the pipe holds blocks until
    // someone reads, so waiting first could hang both.
    for (ssize_t got; (got = read(console_pipe[0], buffer, sizeof buffer)) > 0;) {
        console.append(buffer, static_cast<std::size_t>(got));
    }
    close(console_pipe[0]);
    *status = -1;
    waitpid(child, status, 0);
    return console;
}
#endif

#ifndef _WIN32
// `reads` is the stream's state, not a copy, and must outlive it. No close function is set, so
// fclose leaves it alone.
std::FILE* failing_stream(FailingReads* reads) {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, std::size_t size) -> ssize_t {
        auto* r = static_cast<FailingReads*>(cookie);
        if (r->at >= r->fail_from) return -1;
        // Stops a read short at the failing offset: with fail_from 100, a request for 4096 bytes
        // gives 100 and the next one fails.
        std::size_t n = std::min(size, r->fail_from - r->at);
        // The inner min keeps the subtraction from wrapping after a seek past the end; 0 bytes
        // then mean end of file.
        n = std::min(n, r->bytes.size() - std::min(r->at, r->bytes.size()));
        if (n != 0) std::memcpy(buffer, r->bytes.data() + r->at, n);
        r->at += n;
        return static_cast<ssize_t>(n);
    };
    io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        auto* r = static_cast<FailingReads*>(cookie);
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(r->at)
                                                  : static_cast<off64_t>(r->bytes.size());
        if (base + *offset < 0) return -1;
        // Seeking back below fail_from makes reads succeed again, since the failure depends on the
        // offset alone.
        r->at = static_cast<std::size_t>(base + *offset);
        *offset = static_cast<off64_t>(r->at);
        return 0;
    };
    return fopencookie(reads, "rb", io);
}
#endif

// Keeps the lines that start with "Block = " and cuts what follows the word "Time", which differs
// from run to run: "Block = 3 Time = 0.2" becomes "Block = 3 Time".
std::vector<std::string> progress_lines(const std::string& console) {
    std::vector<std::string> lines;
    std::istringstream text(console);
    std::string line;
    while (std::getline(text, line)) {
        if (line.rfind("Block = ", 0) != 0) continue;
        const std::size_t time = line.find("Time = ");
        if (time != std::string::npos) line.resize(time + 4);
        lines.push_back(line + "\n");
    }
    return lines;
}

#ifdef _WIN32
namespace {

// cmd.exe knows no single quotes: each 'quoted' argument becomes "quoted" (no path of
// the tests holds a double quote). cmd /c drops the first and the last quote of a line
// with more than two, so the whole line is wrapped in one more pair.
std::string command_line(const std::string& args) {
    std::string line = std::string("\"\"") + ZENTROK_EXE + "\" ";
    for (const char c : args) line.push_back(c == '\'' ? '"' : c);
    return line + "\"";
}

std::FILE* open_command(const std::string& line) {
    return _popen(line.c_str(), "r");
}

// The exit status itself: Windows has no signals to tell apart from it.
int close_command(std::FILE* pipe) {
    return _pclose(pipe);
}

}  // namespace
#else
namespace {

// The program's path is quoted against spaces; `args` reaches the shell as it stands, so the
// caller quotes its own paths.
std::string command_line(const std::string& args) {
    return std::string("'") + ZENTROK_EXE + "' " + args;
}

std::FILE* open_command(const std::string& line) {
    return popen(line.c_str(), "r");
}

int close_command(std::FILE* pipe) {
    const int raw = pclose(pipe);
    // -1 for a command ended by a signal, which no exit status can equal, as those run from 0 to
    // 255.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace
#endif

std::string zentrok_command(const std::string& args) {
    return command_line(args);
}

// Returns the command's standard output; its error output is included only if the command
// redirects it. `status` may be null.
std::string run_shell(const std::string& command, int* status) {
    // Read in text mode, so that a Windows console's CRLF line ends arrive as "\n".
    std::FILE* pipe = open_command(command);
    if (!pipe) throw std::runtime_error(std::string("popen failed: ") + std::strerror(errno));
    std::string output;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    const int exit_status = close_command(pipe);
    if (status) *status = exit_status;
    return output;
}

// Maps each path, as passed in, to its sum. A path must hold no single quote, as it is put between
// two.
std::map<std::string, std::string> md5sum_of(const std::vector<std::string>& files) {
    std::string command = "md5sum";
    for (const auto& f : files) command += " '" + f + "'";
    std::map<std::string, std::string> sums;
    std::istringstream output(run_shell(command));
    std::string line;
    while (std::getline(output, line)) {
        // A line has 32 hex digits, two separator characters and the name from index 34, so 35 is
        // the least with a name in it.
        if (line.size() >= 35) sums[line.substr(34)] = line.substr(0, 32);
    }
    return sums;
}

std::string run_zentrok(const std::string& args, int* status) {
    return run_shell(command_line(args), status);
}

// Builds positions of 29-digit classes with middle digit 5 and pair sums near 9, which have the
// most members. Sums 8, 9 and 10 have 9, 10 and 9 digit pairs, so the classes hold 18 x 19 x 28^12
// numbers together, about 7.9 x 10^19, where 2^64 is about 1.8 x 10^19.
std::vector<std::uint64_t> classes_past_two_to_the_sixty_four() {
    std::vector<std::uint64_t> positions;
    const std::uint64_t first = zentrok::first_position(29);
    // One index for each choice of sums: 2 x 2 for the two outer pairs times 3^12 = 531441 for the
    // other twelve.
    for (std::uint64_t index = 0; index < 4 * 531441; ++index) {
        std::uint64_t rest = index;
        std::uint64_t offset = 0;
        std::uint64_t scale = 1;
        for (int pair = 0; pair < 14; ++pair) {
            const std::uint64_t choices = pair < 2 ? 2 : 3;
            const std::uint64_t sum = (pair < 2 ? 9 : 8) + rest % choices;
            rest /= choices;
            // Builds the counter of enumeration_position() from its lowest place up: the outermost
            // pair less 1 in base 18, then the inner ones in base 19. After the loop `scale` is
            // the weight of the middle digit.
            offset += (pair == 0 ? sum - 1 : sum) * scale;
            scale *= pair == 0 ? 18 : 19;
        }
        positions.push_back(first + offset + 5 * scale);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

}  // namespace test_support
