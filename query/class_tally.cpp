// The classes of a source and the numbers they stand for, per digit count, with the sums
// of one digit count carried past 64 bits.
#include <cstdlib>
#include <memory>

#include <zentrok/query.h>

#include "query/batch.h"
#include "seed/class_members.h"
#include "seed/portable.h"
#include "seed/seed_record.h"
#include "seed/seed_walk.h"

namespace zentrok {

namespace {

struct Row {
    std::uint64_t classes = 0;
    Count128 numbers;
};

// The classes and numbers per digit count, taken a block at a time. A block is the seeds
// that differ only in their two fastest digits of the enumeration: the outer pair sum s_0
// and the next pair sum s_1 (342 consecutive positions from 4 digits on; all 180 of 3
// digits, whose next digit is the middle one; the 18 of 2 digits, the 9 of 1). Its classes
// share the ways of the other pairs, which class_size gives for the block's first seed
// (s_0 = 1 and s_1 = 0 have one way each); each class adds the ways of its own two
// digits, looked up by its place in the block. The seed is walked from block to block.
class Tally {
public:
    explicit Tally(Row* rows) : rows_(rows) {
        set_zero_seed(&seed_);
        for (std::uint64_t& ways : ones_) ways = 1;
        SeedRecord seed;
        std::uint64_t outer[kOuterSums];
        for (std::uint64_t at = 0; at < kOuterSums; ++at) {
            seed_at_offset(2, at, &seed);  // s_0 = at + 1
            outer[at] = class_size(&seed);
        }
        for (std::uint64_t at = 0; at < kPairsBlock; ++at) {
            seed_at_offset(4, at - at % kOuterSums, &seed);  // s_0 = 1, s_1 = at / 18
            pairs_[at] = outer[at % kOuterSums] * class_size(&seed);
            if (at < kMiddleBlock) middle_[at] = outer[at % kOuterSums];
        }
    }

    // Positions strictly increasing, above those added before.
    void add(const std::uint64_t* positions, std::size_t count) {
        const std::uint64_t* at = positions;
        const std::uint64_t* const end = positions + count;
        while (at != end) {
            // The block at hand in locals: the members could alias the positions, and a
            // store and load of the sum at every class would bound the loop by their
            // latency. The classes of the block are counted once it is left.
            const std::uint64_t start = block_start_;
            const std::uint64_t width = block_width_;
            const std::uint64_t* const ways_of = ways_of_;
            std::uint64_t ways = ways_;
            const std::uint64_t* const first = at;
            // Four at a time while the fourth is still in the block: the positions rise,
            // so the three before it are too.
            for (; end - at >= 4 && at[3] - start < width; at += 4) {
                ways += ways_of[at[0] - start] + ways_of[at[1] - start] + ways_of[at[2] - start] +
                        ways_of[at[3] - start];
            }
            for (; at != end; ++at) {
                const std::uint64_t within = *at - start;
                if (within >= width) break;
                ways += ways_of[within];
            }
            ways_ = ways;
            classes_ += static_cast<std::uint64_t>(at - first);
            if (at != end) enter_block(*at++);
        }
    }

    void finish() { close_length(); }

private:
    static constexpr std::uint64_t kOuterSums = 18;
    static constexpr std::uint64_t kMiddleBlock = kOuterSums * 10;
    static constexpr std::uint64_t kPairsBlock = kOuterSums * 19;

    void close_block() {
        // A block's numbers are below 2^64 (8100 x 10^12 at most); their sum may not be.
        if (add_overflows(numbers_, block_ways_ * ways_, &numbers_)) {
            rows_[length_].numbers.add(Count128(1, 0));
        }
        ways_ = 0;
    }

    void close_length() {
        close_block();
        rows_[length_].classes += classes_;
        rows_[length_].numbers.add(numbers_);
        classes_ = 0;
        numbers_ = 0;
    }

    void enter_length(std::uint64_t position) {
        std::uint64_t offset = 0;
        length_ = length_of_position(position, &offset);
        if (length_ == 0) {
            // Past the class arithmetic's reach: each class a block of its own, of no known
            // size.
            length_start_ = position;
            next_length_start_ = 0;
            block_width_ = 1;
            ways_of_ = ones_;
            return;
        }
        length_start_ = position - offset;
        next_length_start_ = first_position(length_ + 1);
        block_width_ = length_ == 1 ? 9 : length_ == 2 ? kOuterSums : length_ == 3 ? kMiddleBlock
                                                                                   : kPairsBlock;
        // Of 2 digits the block is the first 18 places of a longer one's (s_1 = 0, one way).
        ways_of_ = length_ == 1 ? ones_ : length_ == 3 ? middle_ : pairs_;
    }

    void enter_block(std::uint64_t position) {
        const bool same_length = position < next_length_start_;
        if (same_length) {
            close_block();
        } else {
            close_length();
            enter_length(position);
        }
        // The block widths as constants: a division by a variable costs tens of cycles.
        const std::uint64_t offset = position - length_start_;
        std::uint64_t within = 0;
        switch (block_width_) {
            case kPairsBlock:
                within = offset % kPairsBlock;
                break;
            case kMiddleBlock:
                within = offset % kMiddleBlock;
                break;
            case kOuterSums:
                within = offset % kOuterSums;
                break;
            default:
                within = offset % block_width_;
                break;
        }
        block_start_ = position - within;
        if (same_length && length_ >= 4 && block_start_ - seed_at_ == kPairsBlock) {
            // The next block of a dense file: its first seed follows the last of the one
            // before, where both fast digits are at their largest.
            seed_.bytes[0] = kOuterSums;
            seed_.bytes[1] = kOuterSums;
            next_seed(&seed_);
        } else {
            walk_seed(&seed_, block_start_ - seed_at_);
        }
        seed_at_ = block_start_;
        if (length_ == 0) length_ = seed_.bytes[kSeedCountByte];
        block_ways_ = class_size(&seed_);
        ways_ = ways_of_[within];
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
    std::uint64_t block_ways_ = 0;  // the ways of the pairs but the first two
    std::uint64_t ways_ = 0;        // the first two digits' ways summed over the block so far
    std::uint64_t classes_ = 0;     // of the digit count at hand so far
    std::uint64_t numbers_ = 0;     // the same, modulo 2^64 (the carries are in its row)
    const std::uint64_t* ways_of_ = ones_;  // by position within the block
    std::uint64_t ones_[9];
    std::uint64_t middle_[kMiddleBlock];
    std::uint64_t pairs_[kPairsBlock];
};

}  // namespace

Status tally_classes(PositionSource* source, ClassTable* table) {
    const Batch batch;
    if (!batch.ready()) return Status::no_memory;
    Row rows[kMaxReachedDigits + 1];
    Tally tally(rows);
    for (std::size_t count; (count = source->next(batch.positions(), kBatchRoom)) != 0;) {
        if (table->codes == 0) table->lowest = batch.positions()[0];
        tally.add(batch.positions(), count);
        table->codes += count;
        table->highest = batch.positions()[count - 1];
    }
    tally.finish();
    for (int digits = 1; digits <= kMaxReachedDigits; ++digits) {
        ClassTable::Row& row = table->rows[digits];
        row.classes += rows[digits].classes;
        if (digits <= kMaxPositionDigits) row.numbers.add(rows[digits].numbers);
    }
    return source->end_status();
}

}  // namespace zentrok
