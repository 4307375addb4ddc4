// Mode l: the packed file checked and decoded, and its classes tallied per digit count
// without writing anything.
#include <cinttypes>
#include <cstdio>
#include <new>
#include <vector>

#include <zentrok/classes.h>
#include <zentrok/packed_file.h>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "seed/class_members.h"
#include "seed/seed_record.h"
#include "seed/seed_walk.h"

namespace zentrok {

namespace {

// Positions of 64 bits reach seeds of 31 digits.
constexpr int kMaxListedDigits = 31;
// The largest outer pair sum s_0 (from 2 digits on).
constexpr int kMaxOuterSum = 18;
// Positions taken from the reader at a time.
constexpr std::size_t kBatch = 4096;

struct Row {
    std::uint64_t classes = 0;
    Count128 numbers;
};

struct Listing {
    std::uint64_t head_size = 0;
    std::int32_t count = kNoCount;
    ChunkDigest stored{};
    ChunkDigest actual{};
    std::uint64_t codes = 0;
    std::uint64_t lowest = 0;  // positions of the first and the last class
    std::uint64_t highest = 0;
    Row rows[kMaxListedDigits + 1];  // by digit count
};

void print_member(const char* label, std::uint64_t position) {
    char text[kMaxMemberDigits];
    const std::size_t digits = smallest_member_text(position, text);
    std::printf("%s%.*s\n", label, static_cast<int>(digits), text);
}

void print_table(const Listing& run) {
    std::printf("%6s  %12s  %31s\n", "Digits", "Classes", "Numbers");
    Row total;
    bool counted = true;  // class sizes are known up to kMemberMaxDigits digits
    for (int digits = 1; digits <= kMaxListedDigits; ++digits) {
        const Row& row = run.rows[digits];
        if (row.classes == 0) continue;
        total.classes += row.classes;
        total.numbers.add(row.numbers);
        if (digits <= kMemberMaxDigits) {
            std::printf("%6d  %12" PRIu64 "  %31s\n", digits, row.classes,
                        row.numbers.decimal().c_str());
        } else {
            counted = false;
            std::printf("%6d  %12" PRIu64 "  %31s\n", digits, row.classes, "-");
        }
    }
    std::printf("%6s  %12" PRIu64 "  %31s\n", "Total", total.classes,
                counted ? total.numbers.decimal().c_str() : "-");
    if (run.codes != 0) {
        print_member("Lowest class:  ", run.lowest);
        print_member("Highest class: ", run.highest);
    }
}

// The one place where a listing status becomes its message.
void report(Status status, const char* input, const Listing& run) {
    switch (status) {
        case Status::ok:
        // A code cut short by the end gives no class; the count check tells it.
        case Status::cut_code:
            if (run.count >= 0 && run.codes == static_cast<std::uint64_t>(run.count)) {
                print_table(run);
                std::printf("\nChecked %" PRIu64 " Lychrels in \"%s\"\n", run.codes, input);
            } else {
                say_count_mismatch(run.codes, run.count);
            }
            break;
        case Status::input_open_failed:
            say_cannot_open_input(input);
            break;
        case Status::input_unreadable:
        case Status::read_failed:
            say_cannot_read(input);
            break;
        case Status::too_short:
            say_too_short(input, run.head_size);
            break;
        case Status::digest_mismatch:
            say_digest_mismatch(run.stored, run.actual);
            break;
        case Status::bad_lead:
            say_unknown_count();
            break;
        case Status::input_changed:
            std::printf("\"%s\" changed while it was being checked.\n", input);
            break;
        case Status::no_memory:
            std::printf("Not enough memory to check \"%s\".\n", input);
            break;
        // Causes of writing or of packing a list: a listing writes nothing, so none arises.
        case Status::same_file:
        case Status::output_open_failed:
        case Status::write_failed:
        case Status::scratch_failed:
        case Status::beyond_reach:
        case Status::gap_too_long:
        case Status::too_many_classes:
        case Status::not_in_order:
            say_cannot_read(input);
            break;
    }
}

Status list_file(const char* input, Listing* run) {
    File file;
    Status status = open_input(input, "rb", false, &file);
    if (status != Status::ok) return status;
    PackedReader reader(file.get());
    status = reader.check();
    run->head_size = reader.head_size();
    run->count = reader.declared_count();
    run->stored = reader.stored_digest();
    run->actual = reader.actual_digest();
    if (status != Status::ok) return status;
    say_digest_okay();

    // The classes that differ only in their outer pair sum s_0 share the product of the
    // inner pairs' ways: class_size is taken once for such a run of classes, and each
    // class of it adds the ways of its s_0 alone.
    std::uint64_t outer_ways[kMaxOuterSum + 1] = {};
    for (int sum = 1; sum <= kMaxOuterSum; ++sum) {
        SeedRecord pair;
        seed_at_offset(2, static_cast<std::uint64_t>(sum - 1), &pair);
        outer_ways[sum] = class_size(&pair);
    }
    std::vector<std::uint64_t> batch(kBatch);
    SeedRecord seed;
    set_zero_seed(&seed);
    std::uint64_t at = 0;
    Row* row = &run->rows[0];
    std::uint64_t inner = 0;      // the inner pairs' ways of the run of classes at hand
    std::uint64_t run_ways = 0;   // the outer ways summed over that run
    for (std::size_t count; (count = reader.next(batch.data(), kBatch)) != 0;) {
        if (run->codes == 0) run->lowest = batch[0];
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t steps = batch[i] - at;
            at = batch[i];
            const int length = seed.bytes[kSeedCountByte];
            if (length >= 2 && steps <= static_cast<std::uint64_t>(kMaxOuterSum - seed.bytes[0])) {
                seed.bytes[0] = static_cast<std::uint8_t>(seed.bytes[0] + steps);
                run_ways += outer_ways[seed.bytes[0]];
                ++row->classes;
                continue;
            }
            row->numbers.add(Count128(inner).times(run_ways));
            walk_seed(&seed, steps);
            row = &run->rows[seed.bytes[kSeedCountByte]];
            ++row->classes;
            const std::uint64_t size = class_size(&seed);
            if (seed.bytes[kSeedCountByte] >= 2) {
                run_ways = outer_ways[seed.bytes[0]];
                inner = size / run_ways;
            } else {
                run_ways = 1;
                inner = size;
            }
        }
        run->codes += count;
        run->highest = at;
    }
    row->numbers.add(Count128(inner).times(run_ways));
    return reader.end_status();
}

}  // namespace

void list_classes(const char* input_path) {
    std::printf("checking \"%s\"...\n\n", input_path);
    Listing run;
    Status status = Status::no_memory;
    try {
        status = list_file(input_path, &run);
    } catch (const std::bad_alloc&) {
        status = Status::no_memory;
    }
    report(status, input_path, run);
    finish_run();
}

}  // namespace zentrok
