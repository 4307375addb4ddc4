// The merge within search records a block of 65,536 positions at a time: each input's
// block kept apart and ORed into the union, which goes to the writer as a bitmap. What
// the union holds and an input does not is a class that input may have searched: asked
// of its record only where that covers part of the digit count, every one a
// disagreement where it covers all of it.
#include <zentrok/classes.h>
#include <zentrok/combine_records.h>
#include <zentrok/record_coverage.h>

#include "combine/disagreement.h"

#include "block_input.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace zentrok {

namespace {

using blocks::BlockInput;
using blocks::kBlockPositions;
using blocks::kEndBlock;

// The bits of a word of a block from offset `from` up to `to` (0 <= from < to <= 65,536),
// for the word at `word`.
std::uint64_t word_mask(std::size_t word, std::size_t from, std::size_t to) {
    const std::size_t low = word * 64;
    std::uint64_t mask = ~std::uint64_t{0};
    if (from > low) mask &= ~std::uint64_t{0} << (from - low);
    if (to < low + 64) mask &= (std::uint64_t{1} << (to - low)) - 1;
    return mask;
}

class RecordBlockMerge {
public:
    RecordBlockMerge(PackedReader* const* readers, const SearchRecord* const* records,
                     std::size_t count, PackedWriter* writer)
        : records_(records), count_(count), writer_(writer), bits_(count * kPieceWords),
          union_(kPieceWords), missed_(kPieceWords), coverage_(count) {
        for (std::size_t i = 0; i < count; ++i) {
            inputs_.push_back(BlockInput{readers[i], ClassPiece{}, false, 0, 0});
            covered_.push_back(std::make_unique<CoveredClasses>(*records[i]));
        }
        for (BlockInput& input : inputs_) input.pull();
    }

    RecordsCombined run() {
        const Status made = merge();
        if (made != Status::ok) return {Combined{made, kNoInput, false, writer_->codes()}, {}};
        for (BlockInput& input : inputs_) input.drain();
        for (std::size_t i = 0; i < count_; ++i) {
            const PackedReader& reader = *inputs_[i].reader;
            if (ended_whole(reader.end_status(), reader.codes(), reader.declared_count())) continue;
            const Status ended = reader.end_status();
            const bool differs = ended == Status::ok || ended == Status::cut_code;
            return {Combined{ended, i, differs, writer_->codes()}, {}};
        }
        return {Combined{Status::ok, kNoInput, false, writer_->codes()}, disagreement_};
    }

private:
    std::uint64_t* bits(std::size_t input) { return bits_.data() + input * kPieceWords; }

    ClassCoverage coverage(std::size_t input, int digits) {
        if (digits != digits_) {
            digits_ = digits;
            for (std::size_t k = 0; k < count_; ++k) {
                coverage_[k] = digits_coverage(*records_[k], digits);
            }
        }
        return coverage_[input];
    }

    Status merge() {
        for (;;) {
            std::uint64_t block = kEndBlock;
            for (const BlockInput& input : inputs_) {
                if (input.live) block = std::min(block, input.front());
            }
            if (block == kEndBlock) return Status::ok;
            std::uint64_t run_end = block;
            for (const BlockInput& input : inputs_) {
                if (input.full_at(block)) run_end = std::max(run_end, input.run_end());
            }
            if (run_end > block && run_unasked(block, run_end)) {
                const Status put = writer_->put_full_blocks(block, run_end - block);
                if (put != Status::ok) return put;
                for (BlockInput& input : inputs_) input.skip_below(run_end);
                continue;
            }
            std::fill(union_.begin(), union_.end(), std::uint64_t{0});
            for (std::size_t i = 0; i < count_; ++i) {
                std::uint64_t* const own = bits(i);
                std::memset(own, 0, kPieceWords * sizeof *own);
                inputs_[i].take(block, own);
                for (std::size_t w = 0; w < kPieceWords; ++w) union_[w] |= own[w];
            }
            look_at(block);
            const Status put = writer_->put_block(block, union_.data());
            if (put != Status::ok) return put;
        }
    }

    // Whether a run of full blocks from `block` up to `end` asks nothing of any record:
    // each input holds all of it or its record covers none of its digit counts.
    bool run_unasked(std::uint64_t block, std::uint64_t end) {
        const int low = digits_of_position(std::max<std::uint64_t>(block << 16, 1));
        const int high = digits_of_position((end << 16) - 1);
        for (std::size_t i = 0; i < count_; ++i) {
            const BlockInput& input = inputs_[i];
            if (input.full_at(block) && input.run_end() >= end) continue;
            for (int digits = low; digits <= high; ++digits) {
                if (digits_coverage(*records_[i], digits) != ClassCoverage::none) return false;
            }
        }
        return true;
    }

    // The disagreements of block `block`, a digit count at a time.
    void look_at(std::uint64_t block) {
        std::fill(missed_.begin(), missed_.end(), std::uint64_t{0});
        const std::uint64_t low = block << 16;
        std::size_t from = low == 0 ? 1 : 0;
        while (from < kBlockPositions) {
            const int digits = digits_of_position(low + from);
            const std::uint64_t next = first_position(digits + 1);
            const std::size_t to = next == 0 || next - low >= kBlockPositions
                                       ? kBlockPositions
                                       : static_cast<std::size_t>(next - low);
            for (std::size_t j = 0; j < count_; ++j) look_at(block, j, coverage(j, digits), from, to);
            from = to;
        }
    }

    // Input j's disagreements among the offsets from..to of block `block`, of one digit
    // count, which j's record covers as `covers`: the classes of the union that j does
    // not store, and that no input before j was found to miss.
    void look_at(std::uint64_t block, std::size_t j, ClassCoverage covers, std::size_t from,
                 std::size_t to) {
        if (covers == ClassCoverage::none) return;
        const std::uint64_t low = block << 16;
        const std::uint64_t* const own = bits(j);
        asked_.clear();
        for (std::size_t w = from / 64; w * 64 < to; ++w) {
            std::uint64_t candidates = union_[w] & ~own[w] & ~missed_[w] & word_mask(w, from, to);
            for (; candidates != 0; candidates &= candidates - 1) {
                asked_.push_back(low + w * 64 + static_cast<std::size_t>(std::countr_zero(candidates)));
            }
        }
        if (asked_.empty()) return;
        answers_.resize(asked_.size());
        if (covers == ClassCoverage::some) {
            covered_[j]->mark(asked_.data(), asked_.size(), answers_.data());
        } else {
            std::fill(answers_.begin(), answers_.end(), std::uint8_t{1});
        }
        for (std::size_t a = 0; a < asked_.size(); ++a) {
            if (answers_[a] == 0) continue;
            const auto offset = static_cast<std::size_t>(asked_[a] - low);  // within the block
            const std::uint64_t bit = std::uint64_t{1} << (offset & 63);
            missed_[offset >> 6] |= bit;
            std::size_t stored_by = 0;
            while ((bits(stored_by)[offset >> 6] & bit) == 0) ++stored_by;
            disagree(asked_[a], stored_by, j);
        }
    }

    void disagree(std::uint64_t position, std::size_t stored_by, std::size_t missed_by) {
        count_disagreement(&disagreement_, position, stored_by, missed_by);
    }

    const SearchRecord* const* records_;
    std::size_t count_;
    PackedWriter* writer_;
    std::vector<BlockInput> inputs_;
    std::vector<std::unique_ptr<CoveredClasses>> covered_;  // of each input's record
    std::vector<std::uint64_t> bits_;    // each input's block, kPieceWords words an input
    std::vector<std::uint64_t> union_;   // the block of the union
    std::vector<std::uint64_t> missed_;  // the classes of the block some input missed
    int digits_ = 0;
    std::vector<ClassCoverage> coverage_;  // of each input's record, of digits_
    std::vector<std::uint64_t> asked_;
    std::vector<std::uint8_t> answers_;
    Disagreement disagreement_;
};

}  // namespace

RecordsCombined merge_files_within_records(PackedReader* const* inputs,
                                           const SearchRecord* const* records,
                                           std::size_t count, PackedWriter* writer) {
    try {
        RecordBlockMerge merge(inputs, records, count, writer);
        return merge.run();
    } catch (const std::bad_alloc&) {
        RecordsCombined combined;
        combined.combined.status = Status::no_memory;
        return combined;
    }
}

}  // namespace zentrok
