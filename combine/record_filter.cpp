// The set algebra within search records: the inputs merged by the engine, each input's
// positions kept beside it until the merged ones have passed them, so that every class
// of the union is seen with the inputs that store it. A digit count at a time, the
// records say what to look at: where every record covers all of it or none, and each
// input stores all the union's classes there or none, a whole stretch passes at once;
// only where a record covers part of a digit count are classes asked one by one.
#include <zentrok/classes.h>
#include <zentrok/combine_records.h>
#include <zentrok/record_coverage.h>

#include "combine/disagreement.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace zentrok {

namespace {

// An input handed to the engine, its positions kept until the result has passed them.
class KeptSource final : public PositionSource {
public:
    explicit KeptSource(PositionSource* inner) : inner_(inner) {}

    std::size_t next(std::uint64_t* positions, std::size_t room) override {
        if (short_of_memory_) return 0;
        const std::size_t count = inner_->next(positions, room);
        try {
            if (at_ >= kSettle && at_ * 2 >= kept_.size()) {
                kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(at_));
                at_ = 0;
            }
            kept_.insert(kept_.end(), positions, positions + count);
        } catch (const std::bad_alloc&) {
            short_of_memory_ = true;
            return 0;
        }
        return count;
    }
    Status end_status() const override {
        return short_of_memory_ ? Status::no_memory : inner_->end_status();
    }
    std::uint64_t codes() const override { return inner_->codes(); }
    std::int64_t declared_count() const override { return inner_->declared_count(); }

    // How many of the kept positions not yet passed lie at or below `last`.
    std::size_t held_through(std::uint64_t last) const {
        const std::uint64_t* from = kept_.data() + at_;
        const std::uint64_t* to = kept_.data() + kept_.size();
        return static_cast<std::size_t>(std::upper_bound(from, to, last) - from);
    }
    void pass(std::size_t count) { at_ += count; }
    // The kept positions not yet passed, from the first on.
    const std::uint64_t* front() const { return kept_.data() + at_; }
    // For each of `positions[0..count)` (the union's, in order), whether this input holds
    // it, into stores[0..count); the `held` kept positions among them are passed.
    void mark_held(const std::uint64_t* positions, std::size_t count, std::size_t held,
                   std::uint8_t* stores) {
        const std::uint64_t* next = kept_.data() + at_;
        const std::uint64_t* const end = next + held;
        for (std::size_t i = 0; i < count; ++i) {
            const bool holds = next != end && *next == positions[i];
            stores[i] = holds ? 1 : 0;
            next += holds ? 1 : 0;
        }
        at_ += held;
    }

private:
    // The passed positions are dropped once they are this many and half of those kept.
    static constexpr std::size_t kSettle = 4096;
    PositionSource* inner_;
    std::vector<std::uint64_t> kept_;
    std::size_t at_ = 0;
    bool short_of_memory_ = false;
};

// Between the engine's merge and the caller's sink: each class of the union with the
// inputs that store it, the result's classes passed on, the disagreements counted.
class RecordFilter final : public PositionSink {
public:
    RecordFilter(SetOperation how, KeptSource* kept, const SearchRecord* const* records,
                 std::size_t count, const SearchRecord& joined, PositionSink* sink)
        : how_(how), kept_(kept), records_(records), count_(count), joined_(joined), sink_(sink),
          joined_covered_(joined), coverage_(count), held_(count) {
        for (std::size_t k = 0; k < count; ++k) {
            covered_.push_back(std::make_unique<CoveredClasses>(*records[k]));
        }
    }

    Status put(const std::uint64_t* positions, std::size_t count) override {
        try {
            for (std::size_t at = 0; at < count;) {
                const int digits = digits_of_position(positions[at]);
                const std::uint64_t next_digits = first_position(digits + 1);
                const std::uint64_t* end =
                    next_digits == 0
                        ? positions + count
                        : std::lower_bound(positions + at, positions + count, next_digits);
                const auto length = static_cast<std::size_t>(end - (positions + at));
                const Status status = put_digit_count(digits, positions + at, length);
                if (status != Status::ok) return status;
                at += length;
            }
            return flush();
        } catch (const std::bad_alloc&) {
            return Status::no_memory;
        }
    }

    std::uint64_t given() const { return given_; }
    const Disagreement& disagreement() const { return disagreement_; }

private:
    void take_digit_count(int digits) {
        if (digits == digits_) return;
        digits_ = digits;
        for (std::size_t k = 0; k < count_; ++k) {
            coverage_[k] = digits_coverage(*records_[k], digits);
        }
        joined_coverage_ = digits_coverage(joined_, digits);
    }

    // The union's classes `positions[0..count)`, all of `digits` digits.
    Status put_digit_count(int digits, const std::uint64_t* positions, std::size_t count) {
        take_digit_count(digits);
        const std::uint64_t last = positions[count - 1];
        // A class that an input does not store, where that input's record covers some of
        // the digit count, may be one it searched: those are looked at one by one.
        bool one_by_one = false;
        bool stored_by_all = true;
        for (std::size_t k = 0; k < count_; ++k) {
            held_[k] = kept_[k].held_through(last);
            if (held_[k] != count) {
                stored_by_all = false;
                one_by_one = one_by_one || coverage_[k] != ClassCoverage::none;
            }
        }
        // What of the stretch the result takes, when it takes all or nothing.
        bool whole = true;
        bool taken = true;
        if (how_ != SetOperation::merge) {
            const bool candidates =
                how_ == SetOperation::intersect ? stored_by_all : held_[0] == count;
            const bool no_candidate =
                how_ == SetOperation::intersect
                    ? std::any_of(held_.begin(), held_.end(), [](std::size_t h) { return h == 0; })
                    : held_[0] == 0;
            if (joined_coverage_ == ClassCoverage::none || no_candidate) {
                taken = false;
            } else if (!(candidates && joined_coverage_ == ClassCoverage::every)) {
                whole = false;
            }
        }
        if (!one_by_one && whole) {
            for (std::size_t k = 0; k < count_; ++k) kept_[k].pass(held_[k]);
            return taken ? pass_on(positions, count) : Status::ok;
        }
        if (count_ == 2 && held_[0] + held_[1] == count) {
            return put_apart(positions, count, taken);
        }
        look_at(positions, count);
        if (how_ == SetOperation::merge) return pass_on(positions, count);
        if (!taken) return Status::ok;
        asked_.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (how_ == SetOperation::intersect ? stored_by_all_[i] != 0 : stores(i, 0)) {
                asked_.push_back(positions[i]);
            }
        }
        if (joined_coverage_ == ClassCoverage::every) {
            result_.insert(result_.end(), asked_.begin(), asked_.end());
            return Status::ok;
        }
        answers_.resize(asked_.size());
        joined_covered_.mark(asked_.data(), asked_.size(), answers_.data());
        for (std::size_t j = 0; j < asked_.size(); ++j) {
            if (answers_[j] != 0) result_.push_back(asked_[j]);
        }
        return Status::ok;
    }

    // Two inputs that share no class of the stretch, as searches of ranges apart give:
    // what one does not store is what the other does, each input's kept positions asked
    // of the other's record as they are.
    Status put_apart(const std::uint64_t* positions, std::size_t count, bool taken) {
        for (std::size_t k = 0; k < 2; ++k) {
            const std::size_t other = 1 - k;
            const std::size_t asked = held_[other];
            if (coverage_[k] == ClassCoverage::none || asked == 0) continue;
            const std::uint64_t* const theirs = kept_[other].front();
            answers_.resize(asked);
            if (coverage_[k] == ClassCoverage::some) {
                covered_[k]->mark(theirs, asked, answers_.data());
            } else {
                std::fill_n(answers_.begin(), asked, std::uint8_t{1});
            }
            for (std::size_t j = 0; j < asked; ++j) {
                if (answers_[j] != 0) disagree(theirs[j], other, k);
            }
        }
        Status status = Status::ok;
        if (how_ == SetOperation::merge) {
            status = pass_on(positions, count);
        } else if (how_ == SetOperation::subtract && taken && held_[0] != 0) {
            const std::uint64_t* const first = kept_[0].front();
            if (joined_coverage_ == ClassCoverage::every) {
                result_.insert(result_.end(), first, first + held_[0]);
            } else {
                answers_.resize(held_[0]);
                joined_covered_.mark(first, held_[0], answers_.data());
                for (std::size_t j = 0; j < held_[0]; ++j) {
                    if (answers_[j] != 0) result_.push_back(first[j]);
                }
            }
        }
        kept_[0].pass(held_[0]);
        kept_[1].pass(held_[1]);
        return status;
    }

    bool stores(std::size_t i, std::size_t k) const { return stores_[k * width_ + i] != 0; }

    // Which inputs store each of the classes `positions[0..count)`, and the disagreements
    // among them: each record asked at once about the classes its input does not store.
    void look_at(const std::uint64_t* positions, std::size_t count) {
        width_ = count;
        stores_.resize(count * count_);
        for (std::size_t k = 0; k < count_; ++k) {
            kept_[k].mark_held(positions, count, held_[k], stores_.data() + k * count);
        }
        if (how_ == SetOperation::intersect) {
            stored_by_all_.assign(count, 1);
            for (std::size_t k = 0; k < count_; ++k) {
                for (std::size_t i = 0; i < count; ++i) stored_by_all_[i] &= stores_[k * count + i];
            }
        }
        missed_by_.assign(count, kNoInput);
        asked_.resize(count);
        asked_at_.resize(count);
        answers_.resize(count);
        bool missed = false;
        for (std::size_t k = 0; k < count_; ++k) {
            if (coverage_[k] == ClassCoverage::none || held_[k] == count) continue;
            std::size_t asked = 0;
            for (std::size_t i = 0; i < count; ++i) {
                asked_[asked] = positions[i];
                asked_at_[asked] = i;
                asked += !stores(i, k) && missed_by_[i] == kNoInput ? 1u : 0u;
            }
            if (coverage_[k] == ClassCoverage::some) {
                covered_[k]->mark(asked_.data(), asked, answers_.data());
            } else {
                std::fill_n(answers_.begin(), asked, std::uint8_t{1});
            }
            for (std::size_t j = 0; j < asked; ++j) {
                if (answers_[j] == 0) continue;
                missed_by_[asked_at_[j]] = k;
                missed = true;
            }
        }
        if (!missed) return;
        for (std::size_t i = 0; i < count; ++i) {
            if (missed_by_[i] == kNoInput) continue;
            std::size_t stored_by = 0;
            while (stored_by < count_ && !stores(i, stored_by)) ++stored_by;
            // A class no input stores is one of inputs out of order, which fail the run.
            if (stored_by < count_) disagree(positions[i], stored_by, missed_by_[i]);
        }
    }

    void disagree(std::uint64_t position, std::size_t stored_by, std::size_t missed_by) {
        count_disagreement(&disagreement_, position, stored_by, missed_by);
    }

    Status pass_on(const std::uint64_t* positions, std::size_t count) {
        Status status = flush();
        if (status != Status::ok) return status;
        status = sink_->put(positions, count);
        if (status == Status::ok) given_ += count;
        return status;
    }

    Status flush() {
        if (result_.empty()) return Status::ok;
        const Status status = sink_->put(result_.data(), result_.size());
        if (status == Status::ok) given_ += result_.size();
        result_.clear();
        return status;
    }

    SetOperation how_;
    KeptSource* kept_;
    const SearchRecord* const* records_;
    std::size_t count_;
    const SearchRecord& joined_;
    PositionSink* sink_;
    std::vector<std::unique_ptr<CoveredClasses>> covered_;  // of each input's record
    CoveredClasses joined_covered_;
    int digits_ = 0;
    std::vector<ClassCoverage> coverage_;  // of each input's record, of digits_
    ClassCoverage joined_coverage_ = ClassCoverage::none;
    std::vector<std::size_t> held_;
    // Of the classes looked at one by one: whether input k stores class i (at k x width_
    // + i), whether every input does (for an intersection), and the first that missed it.
    std::size_t width_ = 0;
    std::vector<std::uint8_t> stores_;
    std::vector<std::uint8_t> stored_by_all_;
    std::vector<std::size_t> missed_by_;
    // The classes a record is asked about, where they stand, and its answers.
    std::vector<std::uint64_t> asked_;
    std::vector<std::size_t> asked_at_;
    std::vector<std::uint8_t> answers_;
    std::vector<std::uint64_t> result_;
    std::uint64_t given_ = 0;
    Disagreement disagreement_;
};

// The first of `records[0..before)` that holds `range` within one of its ranges of `kind`,
// with that range; else input 0 and `range` itself.
std::size_t holder_of(const SearchRecord* const* records, std::size_t before, RangeKind kind,
                      RecordRange* range) {
    for (std::size_t j = 0; j < before; ++j) {
        for (const RecordRange& held : records[j]->ranges(kind)) {
            if (held.low <= range->low && range->high <= held.high) {
                *range = held;
                return j;
            }
        }
    }
    return 0;
}

}  // namespace

RecordsJoined join_records(SetOperation how, const SearchRecord* const* records,
                           std::size_t count, SearchRecord* result) {
    RecordsJoined joined;
    try {
        SearchRecord so_far = *records[0];
        for (std::size_t k = 1; k < count; ++k) {
            RecordCombination step;
            switch (how) {
                case SetOperation::merge:
                    step = unite_records(so_far, *records[k], &so_far);
                    break;
                case SetOperation::intersect:
                    step = intersect_records(so_far, *records[k], &so_far);
                    break;
                case SetOperation::subtract:
                    step = subtract_records(so_far, *records[k], &so_far);
                    break;
            }
            joined.outcome = step.outcome;
            switch (step.outcome) {
                case RecordJoin::ok:
                    continue;
                case RecordJoin::caps_differ:
                    joined.first = 0;
                    joined.second = k;
                    return joined;
                case RecordJoin::kinds_mixed:
                    joined.numbers = step.numbers;
                    joined.classes = step.classes;
                    joined.first = step.numbers_input == 1
                                       ? k
                                       : holder_of(records, k, RangeKind::numbers, &joined.numbers);
                    joined.second = step.classes_input == 1
                                        ? k
                                        : holder_of(records, k, RangeKind::classes, &joined.classes);
                    return joined;
                case RecordJoin::no_memory:
                    return joined;
            }
        }
        *result = std::move(so_far);
    } catch (const std::bad_alloc&) {
        joined.outcome = RecordJoin::no_memory;
    }
    return joined;
}

RecordsCombined combine_within_records(SetOperation how, PositionSource* const* inputs,
                                       const SearchRecord* const* records, std::size_t count,
                                       const SearchRecord& joined, PositionSink* sink) {
    RecordsCombined combined;
    try {
        std::vector<KeptSource> kept;
        kept.reserve(count);
        std::vector<PositionSource*> sources;
        for (std::size_t k = 0; k < count; ++k) {
            kept.emplace_back(inputs[k]);
            sources.push_back(&kept.back());
        }
        RecordFilter filter(how, kept.data(), records, count, joined, sink);
        combined.combined = combine_sources(SetOperation::merge, sources.data(), count, &filter);
        combined.combined.classes = filter.given();
        combined.disagreement = filter.disagreement();
    } catch (const std::bad_alloc&) {
        combined.combined.status = Status::no_memory;
        combined.combined.input = kNoInput;
    }
    return combined;
}

}  // namespace zentrok
