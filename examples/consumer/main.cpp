// A small search on the installed library: the numbers of one digit count in a range,
// taken by increasing value, each class tested once with its own reverse-and-add, the
// candidates of each half of the range written in the order found (position order is not
// numeric order) by an unsorted writer, the two files merged, and the classes and numbers
// of the result tabled as `zentrok l` tables them.
//
//   zentrok_consumer DIGITS FROM TO FOLDER
//
// Searches the numbers of DIGITS digits (1..18) from FROM to TO (clamped to the digit
// count), writes FOLDER/low.ztk and FOLDER/high.ztk, merges them into FOLDER/all.ztk and
// prints its table.
#include <zentrok/zentrok.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSteps = 200;  // reverse-and-add steps without a palindrome: a candidate

int fail(const char* doing, const std::string& path, zentrok::Status status) {
    std::fprintf(stderr, "zentrok_consumer (zentrok %s): %s %s: %s\n", ZENTROK_VERSION_STRING, doing,
                 path.c_str(), zentrok::status_text(status));
    return 1;
}

// Whether `n` reaches no palindrome within kSteps steps (n itself does not count).
bool is_candidate(std::uint64_t n) {
    std::vector<unsigned char> digits;  // units digit first
    for (; n != 0; n /= 10) digits.push_back(static_cast<unsigned char>(n % 10));
    std::vector<unsigned char> sum;
    for (unsigned step = 0; step < kSteps; ++step) {
        sum.assign(digits.size(), 0);
        unsigned carry = 0;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            const unsigned total = digits[i] + digits[digits.size() - 1 - i] + carry;
            sum[i] = static_cast<unsigned char>(total % 10);
            carry = total / 10;
        }
        if (carry != 0) sum.push_back(static_cast<unsigned char>(carry));
        digits.swap(sum);
        bool palindrome = true;
        for (std::size_t i = 0, j = digits.size() - 1; i < j && palindrome; ++i, --j) {
            palindrome = digits[i] == digits[j];
        }
        if (palindrome) return false;
    }
    return true;
}

// Searches [from, to] by increasing numbers, testing each class at its smallest member
// only, and writes the candidates' classes to `path`.
zentrok::Status search(std::uint64_t from, std::uint64_t to, const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return zentrok::Status::write_failed;
    zentrok::FileSink sink(out);
    zentrok::UnsortedWriter writer(&sink, path.c_str());
    zentrok::Status status = zentrok::Status::ok;
    for (std::uint64_t n = from; n <= to && status == zentrok::Status::ok; ++n) {
        char text[24];
        const int length = std::snprintf(text, sizeof text, "%" PRIu64, n);
        std::uint64_t position = 0;
        zentrok::position_of_digits(reinterpret_cast<const unsigned char*>(text),
                                    static_cast<std::size_t>(length), &position);
        char smallest[zentrok::kMaxMemberDigits];
        const std::size_t digits = zentrok::smallest_member_text(position, smallest);
        const bool first_of_class =
            digits == static_cast<std::size_t>(length) && std::memcmp(smallest, text, digits) == 0;
        if (first_of_class && is_candidate(n)) status = writer.put(position);
    }
    if (status == zentrok::Status::ok) status = writer.finish();
    if (std::fclose(out) != 0 && status == zentrok::Status::ok) status = zentrok::Status::write_failed;
    return status;
}

// A packed file opened and checked, to be read by positions.
struct Opened {
    explicit Opened(const std::string& path) : file(std::fopen(path.c_str(), "rb")), reader(file) {}
    ~Opened() {
        if (file != nullptr) std::fclose(file);
    }
    zentrok::Status check() { return file == nullptr ? zentrok::Status::read_failed : reader.check(); }
    std::FILE* file;
    zentrok::PackedReader reader;
};

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const long digits = argc == 5 ? std::strtol(argv[1], &end, 10) : 0;
    if (argc != 5 || *end != '\0' || digits < 1 || digits > 18) {
        std::fprintf(stderr, "usage: zentrok_consumer DIGITS FROM TO FOLDER\n");
        return 2;
    }
    std::uint64_t lowest = 1;
    for (long i = 1; i < digits; ++i) lowest *= 10;
    const std::uint64_t highest = lowest * 10 - 1;
    std::uint64_t from = std::strtoull(argv[2], nullptr, 10);
    std::uint64_t to = std::strtoull(argv[3], nullptr, 10);
    if (from < lowest) from = lowest;
    if (to > highest) to = highest;
    if (from > to) to = from - 1;  // an empty range
    const std::string folder = argv[4];
    const std::string low = folder + "/low.ztk";
    const std::string high = folder + "/high.ztk";
    const std::string all = folder + "/all.ztk";

    // Two searchers, each over half the range.
    const std::uint64_t middle = from + (to - from) / 2;
    zentrok::Status status = search(from, middle, low);
    if (status != zentrok::Status::ok) return fail("writing", low, status);
    status = search(middle + 1, to, high);
    if (status != zentrok::Status::ok) return fail("writing", high, status);

    Opened first(low);
    Opened second(high);
    if ((status = first.check()) != zentrok::Status::ok) return fail("checking", low, status);
    if ((status = second.check()) != zentrok::Status::ok) return fail("checking", high, status);
    zentrok::ReaderSource first_source(&first.reader);
    zentrok::ReaderSource second_source(&second.reader);
    zentrok::PositionSource* const inputs[] = {&first_source, &second_source};
    std::FILE* out = std::fopen(all.c_str(), "wb");
    if (out == nullptr) return fail("writing", all, zentrok::Status::write_failed);
    zentrok::FileSink sink(out);
    zentrok::PackedWriter writer(&sink, all.c_str());
    zentrok::WriterSink into_writer(&writer);
    status = writer.start();
    if (status == zentrok::Status::ok) {
        status = zentrok::combine_sources(zentrok::SetOperation::merge, inputs, 2, &into_writer).status;
    }
    if (status == zentrok::Status::ok) status = writer.finish();
    if (std::fclose(out) != 0 && status == zentrok::Status::ok) status = zentrok::Status::write_failed;
    if (status != zentrok::Status::ok) return fail("merging into", all, status);

    Opened merged(all);
    if ((status = merged.check()) != zentrok::Status::ok) return fail("checking", all, status);
    zentrok::ReaderSource source(&merged.reader);
    zentrok::ClassTable table;
    status = zentrok::tally_classes(&source, &table);
    if (!zentrok::source_whole(source)) return fail("reading", all, status);
    std::printf("%6s  %12s  %31s\n", "Digits", "Classes", "Numbers");
    for (int row = 1; row <= zentrok::kMaxReachedDigits; ++row) {
        if (table.rows[row].classes == 0) continue;
        std::printf("%6d  %12" PRIu64 "  %31s\n", row, table.rows[row].classes,
                    table.rows[row].numbers.decimal().c_str());
    }
    return 0;
}
