// Pack then unpack small lists: every entry below 10^6, so that all seeds lie in the
// first block. Both drivers run as the program runs them, the packer with a memory
// budget of a few entries now and then, so that its positions go past the budget (to a
// map of them, or to sorted runs on a file) and are merged. The unpacked
// lines must be the smallest members of the distinct classes, in enumeration order, as
// found here by brute force over all numbers below 10^6.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "format/chunk_digest.h"
#include "format/packed_file.h"
#include "fuzz/fuzz_support.h"
#include "seed/packed_number.h"
#include "seed/seed_record.h"

using namespace zentrok;

namespace {

constexpr std::uint32_t kLimit = 1000000;
constexpr std::uint32_t kRadix = 19;
constexpr std::uint32_t kKeys = 7 * kRadix * kRadix * kRadix;

// The class of n as one integer: digit count, then the value bytes from the innermost
// (byte 2) out to s_0 (byte 0). Integer order is the enumeration order of the seeds.
std::uint32_t class_key(std::uint32_t n) {
    std::uint32_t digits[6];
    std::uint32_t length = 0;
    for (; n != 0; n /= 10) digits[length++] = n % 10;
    std::uint32_t values[3] = {0, 0, 0};
    for (std::uint32_t i = 0; i < length / 2; ++i) values[i] = digits[i] + digits[length - 1 - i];
    if (length % 2 == 1) values[length / 2] = digits[length / 2];
    std::uint32_t key = length;
    for (int i = 2; i >= 0; --i) key = key * kRadix + values[i];
    return key;
}

const std::vector<std::uint32_t>& smallest_members() {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(kKeys, 0);
        for (std::uint32_t n = 1; n < kLimit; ++n) {
            std::uint32_t& smallest = t[class_key(n)];
            if (smallest == 0) smallest = n;
        }
        return t;
    }();
    return table;
}

// Each entry takes four bytes: three for the value, one for how its line is written
// (leading zeros, text in front of the number, text behind it, the line end).
std::string list_text(const std::uint8_t* data, std::size_t size,
                      std::vector<std::uint32_t>* values) {
    static const char* const kFronts[] = {"", "-", "+", " ", "n=", "\xE2\x80\xA2 "};
    static const char* const kBacks[] = {"", " ", ",5", " 12"};
    std::string text;
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        const std::uint32_t value =
            (std::uint32_t{data[at]} << 16 | std::uint32_t{data[at + 1]} << 8 | data[at + 2]) %
            kLimit;
        const std::uint8_t style = data[at + 3];
        values->push_back(value);
        text += kFronts[(style >> 2) % 6];
        text.append(style & 3, '0');
        text += std::to_string(value);
        text += kBacks[(style >> 5) & 3];
        text += (style & 0x80) != 0 ? "\r\n" : "\n";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::CapturedConsole console;
    static fuzz_support::MemoryFile list_file("zentrok-list");
    static fuzz_support::FolderFile codes_file("packed.ztk");
    static fuzz_support::FolderFile unpacked("unpacked.txt");
    const std::vector<std::uint32_t>& smallest = smallest_members();

    std::vector<std::uint32_t> values;
    list_file.assign(list_text(data, size, &values));
    const std::size_t budget = size > 0 && data[0] < 64 ? std::size_t{16} + data[0] * std::size_t{8} : kDefaultStoreBudget;

    console.take();
    compress_list(list_file.path(), codes_file.path(), budget);
    const std::string packing = console.take();
    expand_list(codes_file.path(), unpacked.path());
    const std::string report = console.take();

    std::vector<bool> listed(kKeys, false);
    std::int64_t nonzero = 0;
    for (const std::uint32_t value : values) {
        if (value == 0) continue;
        listed[class_key(value)] = true;
        ++nonzero;
    }
    if (!fuzz_support::contains(packing, std::to_string(nonzero) + " Lychrels in file\n")) std::abort();
    std::string expected;
    std::int64_t classes = 0;
    char line[40];
    for (std::uint32_t key = 0; key < kKeys; ++key) {
        if (!listed[key]) continue;
        std::snprintf(line, sizeof line, "%32u\n", smallest[key]);
        expected += line;
        ++classes;
    }
    if (!fuzz_support::contains(packing, "\nWrote " + std::to_string(classes) + " Lychrels to"))
        std::abort();
    const std::string verdict = "Wrote " + std::to_string(classes) + " / " +
                                std::to_string(classes) + " Lychrels to \"" + unpacked.path() +
                                "\"\n";
    if (!fuzz_support::contains(report, verdict)) std::abort();
    if (unpacked.contents() != expected) std::abort();
    return 0;
}
