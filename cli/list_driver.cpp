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
#include "seed/portable.h"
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

// The classes and numbers per digit count. A run is the seeds that differ only in the
// outer pair sum s_0, the fastest digit of the enumeration (18 consecutive positions
// from 2 digits on, the 9 of one digit); a block, from 3 digits on, is the runs that
// differ only in the next digit (s_1, or the middle digit of 3 digits). The classes of a
// block share the ways of its other pairs, which class_size gives for the block's first
// seed (s_0 = 1 and s_1 = 0 have one way each); a run multiplies them by the ways of its
// next digit, and each class adds the ways of its own s_0. The seed is walked from block
// to block, so that a class costs a subtraction, a comparison and a table look-up.
class Tally {
public:
    explicit Tally(Row* rows) : rows_(rows) {
        set_zero_seed(&seed_);
        for (std::uint64_t& ways : single_) ways = 1;
        SeedRecord seed;
        for (std::uint64_t sum = 0; sum < kMaxOuterSum; ++sum) {
            seed_at_offset(2, sum, &seed);  // s_0 = sum + 1
            outer_[sum] = class_size(&seed);
        }
        for (std::uint64_t sum = 0; sum <= kMaxOuterSum; ++sum) {
            seed_at_offset(4, sum * kMaxOuterSum, &seed);  // s_0 = 1, s_1 = sum
            inner_[sum] = class_size(&seed);
        }
    }

    // Positions strictly increasing, above those added before.
    void add(const std::uint64_t* positions, std::size_t count) {
        // The run at hand in locals: the members could alias the positions, and a store
        // and load of the sum at every class would bound the loop by their latency.
        std::uint64_t start = run_start_;
        std::uint64_t width = run_width_;
        std::uint64_t ways = 0;
        std::uint64_t classes = 0;
        const std::uint64_t* outer_of = outer_of_;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t within = positions[i] - start;
            if (within < width) {
                ways += outer_of[within];
                ++classes;
                continue;
            }
            ways_ += ways;
            classes_ += classes;
            enter_run(positions[i]);
            start = run_start_;
            width = run_width_;
            outer_of = outer_of_;
            ways = 0;
            classes = 0;
        }
        ways_ += ways;
        classes_ += classes;
    }

    void finish() { close_length(); }

private:
    void close_length() {
        close_run();
        rows_[length_].classes += classes_;
        rows_[length_].numbers.add(numbers_);
        classes_ = 0;
        numbers_ = 0;
    }
    void close_run() {
        // A run's numbers are below 2^64 (81 x 10^13 at most); their sum may not be.
        if (add_overflows(numbers_, run_ways_ * ways_, &numbers_)) {
            rows_[length_].numbers.add(Count128(1, 0));
        }
        ways_ = 0;
    }

    // x / divisor, the widths of runs and blocks divided by as constants (a division by
    // a variable costs tens of cycles, a run's start needs one).
    static std::uint64_t quotient(std::uint64_t x, std::uint64_t divisor) {
        switch (divisor) {
            case 9:
                return x / 9;
            case 18:
                return x / 18;
            case 180:
                return x / 180;
            case 342:
                return x / 342;
            default:
                return x / divisor;
        }
    }

    // The digit count of `position`, its runs and blocks.
    void enter_length(std::uint64_t position) {
        std::uint64_t offset = 0;
        length_ = length_of_position(position, &offset);
        block_start_ = position;  // no block yet
        block_width_ = 0;
        if (length_ == 0) {
            // Past the class arithmetic's reach: each class its own run, of no known size.
            walk_seed(&seed_, position - seed_at_);
            seed_at_ = position;
            length_ = seed_.bytes[kSeedCountByte];
            length_start_ = position;
            next_length_start_ = 0;
            run_width_ = 1;
            outer_of_ = single_;
            next_of_ = single_;
            return;
        }
        length_start_ = position - offset;
        next_length_start_ = first_position(length_ + 1);
        run_width_ = length_ == 1 ? 9 : kMaxOuterSum;
        outer_of_ = length_ == 1 ? single_ : outer_;
        next_of_ = length_ >= 4 ? inner_ : single_;
        runs_per_block_ = length_ <= 2 ? 1 : length_ == 3 ? 10 : kMaxOuterSum + 1;
    }

    void enter_run(std::uint64_t position) {
        if (position >= next_length_start_) {
            close_length();
            enter_length(position);
        } else {
            close_run();
        }
        if (position - block_start_ >= block_width_) {
            block_width_ = run_width_ * runs_per_block_;
            const std::uint64_t offset = position - length_start_;
            block_start_ = position - (offset - quotient(offset, block_width_) * block_width_);
            walk_seed(&seed_, block_start_ - seed_at_);
            seed_at_ = block_start_;
            block_ways_ = class_size(&seed_);
        }
        const std::uint64_t run = quotient(position - block_start_, run_width_);
        run_start_ = block_start_ + run * run_width_;
        run_ways_ = block_ways_ * next_of_[run];
        ways_ = outer_of_[position - run_start_];
        ++classes_;
    }

    Row* rows_;
    SeedRecord seed_;  // the first seed of the block at hand
    std::uint64_t seed_at_ = 0;
    int length_ = 0;
    std::uint64_t length_start_ = 0;
    std::uint64_t next_length_start_ = 0;
    std::uint64_t block_start_ = 0;
    std::uint64_t block_width_ = 0;
    std::uint64_t runs_per_block_ = 1;
    std::uint64_t block_ways_ = 0;  // the ways of the pairs but the first two
    std::uint64_t run_start_ = 0;
    std::uint64_t run_width_ = 0;
    std::uint64_t run_ways_ = 0;  // the ways of the pairs but the first
    std::uint64_t ways_ = 0;      // the outer ways summed over the run's classes so far
    std::uint64_t classes_ = 0;   // of the digit count at hand so far
    std::uint64_t numbers_ = 0;   // the same, modulo 2^64 (the carries are in its row)
    const std::uint64_t* outer_of_ = single_;  // ways by position within the run
    const std::uint64_t* next_of_ = single_;   // ways by run within the block
    std::uint64_t single_[kMaxOuterSum + 1];
    std::uint64_t outer_[kMaxOuterSum];
    std::uint64_t inner_[kMaxOuterSum + 1];
};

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

    std::vector<std::uint64_t> batch(kBatch);
    Tally tally(run->rows);
    for (std::size_t count; (count = reader.next(batch.data(), kBatch)) != 0;) {
        if (run->codes == 0) run->lowest = batch[0];
        tally.add(batch.data(), count);
        run->codes += count;
        run->highest = batch[count - 1];
    }
    tally.finish();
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
