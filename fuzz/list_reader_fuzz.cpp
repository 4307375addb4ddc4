// The list reader over arbitrary bytes, against the reference reader of the tests.
// Both must give the same numbers and results, whatever the buffer size, and a second
// pass after a rewind must read the same bytes again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/list_numbers.h"
#include "seed/seed_record.h"
#include "tests/line_reference.h"

using namespace zentrok;

namespace {

struct Entry {
    int result;
    PackedNumber number;
};

std::vector<Entry> read_all(ListStream* list) {
    std::vector<Entry> entries;
    Entry entry;
    while ((entry.result = read_number(list, &entry.number)) > 0) {
        if (entry.result > 128) std::abort();
        for (const std::uint8_t byte : entry.number.bytes) {
            if ((byte & 0x0F) > 9 || (byte >> 4) > 9) std::abort();
        }
        entries.push_back(entry);
    }
    for (const std::uint8_t byte : entry.number.bytes) {
        if (byte != 0) std::abort();
    }
    return entries;
}

bool same(const std::vector<Entry>& a, const std::vector<Entry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].result != b[i].result ||
            std::memcmp(a[i].number.bytes, b[i].number.bytes, sizeof a[i].number.bytes) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile list_file("zentrok-list");
    static std::vector<unsigned char> small_buffer(kListBufferMin);
    static std::vector<unsigned char> large_buffer(kListBufferSize);
    list_file.assign(data, size);

    std::FILE* plain_file = list_file.open("rb");
    std::vector<Entry> expected;
    Entry entry;
    while ((entry.result = line_reference::read_number(plain_file, &entry.number)) > 0) {
        expected.push_back(entry);
    }
    std::fclose(plain_file);

    // The smallest buffer makes line pieces meet its refills at every offset.
    for (std::vector<unsigned char>* buffer : {&small_buffer, &large_buffer}) {
        std::FILE* file = list_file.open("rb");
        ListStream list;
        list_attach(&list, file, buffer->data(), buffer->size());
        if (!list_rewind(&list)) std::abort();
        if (!same(read_all(&list), expected)) std::abort();

        // The packer's reader gives the same numbers, and their positions are those of
        // their seed records.
        if (!list_rewind(&list)) std::abort();
        DigitRun run;
        std::size_t entries = 0;
        while (read_digit_run(&list, &run) != 0) {
            PackedNumber number;
            pack_digits(run.digits, run.count, &number);
            SeedRecord seed;
            const int length = seed_of_number(&seed, &number);
            std::uint64_t expected_position = 0;
            if (length > 0 && !seed_position(&seed, &expected_position)) {
                expected_position = UINT64_MAX;
            }
            std::uint64_t position = 0;
            if (position_of_digits(run.digits, run.count, &position) != length) std::abort();
            if (position != expected_position) std::abort();
            ++entries;
        }
        if (entries != expected.size()) std::abort();
        std::fclose(file);
    }
    return 0;
}
