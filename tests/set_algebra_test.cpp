// The set algebra engine over positions: against std::set operations on random sets of
// every shape the windows meet, its edge cases, and which input it tells when inputs end
// in damage, against a plain round-by-round merge that finds the faults as it goes.
#include <gtest/gtest.h>
#include <zentrok/combine.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "tests/position_sources.h"

namespace {

using zentrok::Combined;
using zentrok::SetOperation;
using zentrok::Status;
using test_support::VectorSink;
using test_support::VectorSource;
using Positions = std::vector<std::uint64_t>;

// The unit the pools below are sized and placed by. The pool around an edge starts 40 below it and
// spans 80, so its draws, 65496 to 65575, fall on both sides of it.
constexpr std::uint64_t kWindow = 65536;

// Folds the inputs from left to right, so a subtraction takes every later input away from the
// first: {1, 2, 3}, {2}, {3} gives {1}. The std::set_* algorithms need sorted inputs, and the
// tests pass them without duplicates too. No inputs give an empty result.
Positions reference(SetOperation how, const std::vector<Positions>& inputs) {
    if (inputs.empty()) return {};
    Positions result = inputs[0];
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        // The output goes to a vector of its own, as these algorithms do not allow it to overlap
        // the ranges they read.
        Positions next;
        const Positions& other = inputs[i];
        switch (how) {
            case SetOperation::merge:
                std::set_union(result.begin(), result.end(), other.begin(), other.end(), std::back_inserter(next));
                break;
            case SetOperation::intersect:
                std::set_intersection(result.begin(), result.end(), other.begin(), other.end(),
                                      std::back_inserter(next));
                break;
            case SetOperation::subtract:
                std::set_difference(result.begin(), result.end(), other.begin(), other.end(),
                                    std::back_inserter(next));
                break;
        }
        result = std::move(next);
    }
    return result;
}

// Sources over the inputs, each handing out `piece` positions at a time.
struct Sources {
    // The sources live on the heap, so the raw pointers stay valid while `owned` holds them. The
    // engine gets the pointers alone, so this object must outlive the run.
    Sources(const std::vector<Positions>& inputs, std::size_t piece) {
        for (const Positions& input : inputs) owned.push_back(std::make_unique<VectorSource>(input, piece));
        for (auto& source : owned) pointers.push_back(source.get());
    }
    std::vector<std::unique_ptr<VectorSource>> owned;
    // In input order, so that an index the engine reports is an index into `owned` as well.
    std::vector<zentrok::PositionSource*> pointers;
};

// Runs the combination written and counted, checks both against the std::set result and
// that every input was read to its end.
void expect_combines_as_sets(SetOperation how, const std::vector<Positions>& inputs, std::size_t piece) {
    const Positions expected = reference(how, inputs);
    Sources written(inputs, piece);
    VectorSink sink;
    const Combined result = zentrok::combine_sources(how, written.pointers.data(), inputs.size(), &sink);
    // A failed ASSERT leaves this helper alone; the calling test goes on with its next
    // combination.
    ASSERT_EQ(result.status, Status::ok);
    EXPECT_EQ(result.input, zentrok::kNoInput);
    EXPECT_EQ(sink.held, expected);
    EXPECT_EQ(result.classes, expected.size());
    // Holds for each mode, also where the result is settled early: an intersection with an empty
    // input must still read the other input through, or damage near its end would go untold.
    for (std::size_t i = 0; i < inputs.size(); ++i) EXPECT_EQ(written.owned[i]->codes(), inputs[i].size());
    // A fresh set, since the first run has read its sources to their ends.
    Sources counted(inputs, piece);
    const Combined count = zentrok::count_combined(how, counted.pointers.data(), inputs.size());
    EXPECT_EQ(count.status, Status::ok);
    EXPECT_EQ(count.classes, expected.size());
}

// Sorting comes first because std::unique drops neighbouring duplicates alone: {5, 3, 5} becomes
// {3, 5, 5} and then {3, 5}.
Positions sorted_unique(Positions positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

// A pool of positions, and inputs that each take every one with a chance.
struct Shape {
    const char* name;
    std::uint64_t low;   // the pool's range
    // A draw is low + random() % span, so low + span itself is not drawn: low 1 and span 300 give
    // 1 to 300.
    std::uint64_t span;
    // The number of draws; the pool can end up smaller, since repeated draws are removed.
    std::size_t pool;
};

// No row may let low + span pass UINT64_MAX, or the sum would wrap. The sparse row and the one at
// the top reach it exactly, and the test adds UINT64_MAX itself to those two pools.
constexpr Shape kShapes[] = {
    {"dense over a few windows", 1, 3 * kWindow, 150000},
    {"sparse over 64 bits", 1, UINT64_MAX - 1, 20000},
    {"around window edges", kWindow - 40, 80, 60},
    {"at the top", UINT64_MAX - 2 * kWindow, 2 * kWindow, 3000},
    {"small", 1, 300, 100},
};

TEST(SetAlgebra, CombinesAsTheSetOperationsOnRandomSets) {
    // A fixed seed, so that a failure comes back when the test is run again.
    std::mt19937_64 random(30);
    const SetOperation modes[] = {SetOperation::merge, SetOperation::intersect, SetOperation::subtract};
    for (const Shape& shape : kShapes) {
        for (const std::size_t count : {1u, 2u, 3u, 5u, 64u}) {
            // The high chance keeps intersections of many inputs from being empty: with 64 inputs
            // about 0.97^64, or 14 in 100, of the pool is in all of them, while at 0.3 five inputs
            // already share about 2 in 1000. The low chance leaves more for a difference.
            for (const double chance : {0.3, 0.97}) {
                SCOPED_TRACE(testing::Message() << shape.name << ", " << count << " inputs, chance " << chance);
                Positions pool;
                for (std::size_t i = 0; i < shape.pool; ++i) pool.push_back(shape.low + random() % shape.span);
                // The highest position a file can hold belongs to the top's pool.
                if (shape.low + shape.span == UINT64_MAX) pool.push_back(UINT64_MAX);
                pool = sorted_unique(pool);
                std::vector<Positions> inputs(count);
                std::bernoulli_distribution take(chance);
                for (Positions& input : inputs) {
                    // Walking the sorted pool leaves each input sorted and free of duplicates, as
                    // both the engine and the reference need.
                    for (const std::uint64_t position : pool) {
                        if (take(random)) input.push_back(position);
                    }
                }
                // From 1 to 5000 positions at a time, so the ends of pieces fall at varying places
                // in the inputs.
                const auto piece = static_cast<std::size_t>(1 + random() % 5000);
                for (const SetOperation how : modes) expect_combines_as_sets(how, inputs, piece);
            }
        }
    }
}

TEST(SetAlgebra, KeepsTheEdgeCases) {
    // Holds the last position before a multiple of 65536 and the multiple itself, twice, then a
    // jump over several multiples.
    const Positions some{1, 2, 65535, 65536, 131071, 131072, 1000000};
    // Ends in the highest 64-bit value, where adding one to a position would wrap to 0.
    const Positions top{UINT64_MAX - 65536, UINT64_MAX - 1, UINT64_MAX};
    // A long run of one input up to another's first position.
    Positions run;
    for (std::uint64_t p = 1; p <= 1000; ++p) run.push_back(p);
    const std::vector<std::vector<Positions>> cases = {
        {{}, {}},
        {{}, some},
        {some, {}},
        {some, some},
        {some, some, some},
        std::vector<Positions>(64, some),
        {top, {UINT64_MAX}},
        {{UINT64_MAX}, top, {UINT64_MAX - 1, UINT64_MAX}},
        {some, top},
        {{65535}, {65536}, {65535, 65536}},
        {{}},
        {run, {1000, 70000}},
        {run, {1000}, {999, 1000, 1001}},
        {{1000, 70000}, run, {5}},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(testing::Message() << "case " << c);
        for (const SetOperation how : {SetOperation::merge, SetOperation::intersect, SetOperation::subtract}) {
            // 4096 is more than the longest input here holds, so each arrives in one piece; a
            // piece of 1 makes the engine ask again after each position.
            expect_combines_as_sets(how, cases[c], 4096);
            expect_combines_as_sets(how, cases[c], 1);
        }
    }
    // No inputs at all is a valid call that gives ok, and the array pointer may then be null.
    EXPECT_EQ(zentrok::count_combined(SetOperation::merge, nullptr, 0).status, Status::ok);
}

// The 64 inputs of the speed aim: the classes of a range split by ranges and by
// interleaving, which merge back to the range, intersect to nothing and leave the first.
TEST(SetAlgebra, CombinesSixtyFourInputsSplitByRangesAndByInterleaving) {
    constexpr std::uint64_t kPositions = 64 * 5000;
    std::vector<Positions> by_range(64), interleaved(64);
    Positions all;
    for (std::uint64_t p = 1; p <= kPositions; ++p) {
        all.push_back(p);
        // Less 1 because positions start at 1: 5000 still goes to input 0, 5001 to input 1 and
        // 320000 to input 63.
        by_range[static_cast<std::size_t>((p - 1) / 5000)].push_back(p);
        // Neighbouring positions land in different inputs, 64 in input 0 and 65 in input 1, so the
        // lowest next position changes input at each step.
        interleaved[p % 64].push_back(p);
    }
    for (const auto* inputs : {&by_range, &interleaved}) {
        expect_combines_as_sets(SetOperation::merge, *inputs, 4096);
        expect_combines_as_sets(SetOperation::intersect, *inputs, 4096);
        expect_combines_as_sets(SetOperation::subtract, *inputs, 4096);
    }
    Sources sources(by_range, 4096);
    VectorSink sink;
    zentrok::combine_sources(SetOperation::merge, sources.pointers.data(), 64, &sink);
    // Held against the range itself this time, which does not depend on the fold in reference().
    EXPECT_EQ(sink.held, all);
}

// How an input ends, and whether the engine takes it as whole.
struct Ending {
    const char* name;
    // What the source reports once its positions are used up.
    Status ended;
    std::int64_t declared;  // VectorSource::kAsHeld: the count it holds
    // True where the engine must give ok: a cut code is no damage when the declared count was
    // reached before it.
    bool whole;
};

// The declared 1000000 is far above the 6666 positions the damaged input holds, so those rows end
// short of their count.
constexpr Ending kEndings[] = {
    {"at its end", Status::ok, VectorSource::kAsHeld, true},
    {"in a cut code behind its codes", Status::cut_code, VectorSource::kAsHeld, true},
    {"in a bad lead byte", Status::bad_lead, VectorSource::kAsHeld, false},
    {"in a read error", Status::read_failed, VectorSource::kAsHeld, false},
    {"changed", Status::input_changed, VectorSource::kAsHeld, false},
    {"short of its count", Status::ok, 1000000, false},
    {"in a cut code short of its count", Status::cut_code, 1000000, false},
    {"without a count", Status::ok, zentrok::kNoCount, false},
};

TEST(SetAlgebra, TellsAnInputThatEndsInDamageAfterSomePositions) {
    Positions damaged, whole;
    // Multiples of 3 go to the damaged input, so it shares no position with the others. Its last,
    // 7 x 19998, is below their last, 7 x 20000, so it ends while the others still have positions.
    for (std::uint64_t p = 1; p <= 20000; ++p) (p % 3 == 0 ? damaged : whole).push_back(7 * p);
    for (const Ending& ending : kEndings) {
        for (const SetOperation how : {SetOperation::merge, SetOperation::intersect, SetOperation::subtract}) {
            // The number of whole inputs. One always stands before the damaged input, which keeps
            // that at index 1; the rest follow it.
            for (const std::size_t others : {1u, 4u}) {
                SCOPED_TRACE(testing::Message() << ending.name << ", " << others + 1 << " inputs, mode "
                                                << static_cast<int>(how));
                std::vector<std::unique_ptr<VectorSource>> owned;
                owned.push_back(std::make_unique<VectorSource>(whole));
                owned.push_back(std::make_unique<VectorSource>(damaged, 1000, ending.ended, ending.declared));
                for (std::size_t i = 1; i < others; ++i) owned.push_back(std::make_unique<VectorSource>(whole));
                std::vector<zentrok::PositionSource*> sources;
                for (auto& source : owned) sources.push_back(source.get());
                VectorSink sink;
                const Combined result = zentrok::combine_sources(how, sources.data(), sources.size(), &sink);
                if (ending.whole) {
                    EXPECT_EQ(result.status, Status::ok);
                    EXPECT_EQ(result.input, zentrok::kNoInput);
                    continue;
                }
                EXPECT_EQ(result.input, 1u);
                // Where the count alone is wrong, the status stays ok and count_differs tells the
                // damage. A caller must therefore look at `input` too, not at the status alone.
                EXPECT_EQ(result.status, ending.ended);
                EXPECT_EQ(result.count_differs, ending.declared != VectorSource::kAsHeld);
                EXPECT_EQ(owned[1]->codes(), damaged.size());
            }
        }
    }
}

TEST(SetAlgebra, RefusesPositionsThatDoNotRiseAndStopsAtARefusingSink) {
    // A repeated position, a falling one, and 0, which is refused even as the first because
    // positions start at 1.
    for (const Positions& bad : {Positions{5, 5}, Positions{9, 3}, Positions{0, 4}}) {
        VectorSource first({1, 2, 3});
        VectorSource second(bad);
        zentrok::PositionSource* sources[] = {&first, &second};
        const Combined result = zentrok::count_combined(SetOperation::merge, sources, 2);
        EXPECT_EQ(result.status, Status::not_in_order);
        EXPECT_EQ(result.input, 1u);
    }
    Positions many;
    for (std::uint64_t p = 1; p <= 100000; ++p) many.push_back(p);
    for (const std::size_t count : {2u, 3u}) {
        std::vector<Positions> inputs(count, many);
        Sources sources(inputs, 4096);
        // The merge of equal inputs gives 100000 positions, twice the 50000 this sink is made for,
        // so the refusal comes midway.
        VectorSink sink(50000);
        const Combined result = zentrok::combine_sources(SetOperation::merge, sources.pointers.data(), count, &sink);
        EXPECT_EQ(result.status, Status::write_failed);
        // A failed write is no input's fault, so no index is given.
        EXPECT_EQ(result.input, zentrok::kNoInput);
    }
}

// The input that reading the inputs round by round, the lowest position a round, finds at
// fault first: an input is judged once its last position is taken, those that share a
// round in input order; once no position to come can be kept (an intersected input, or
// the first of a difference, has ended) the rest are read to their ends in input order.
std::size_t first_fault(SetOperation how, const std::vector<Positions>& inputs, const std::vector<bool>& faulty) {
    const std::size_t count = inputs.size();
    // The index of each input's next position; it may be read only while `live` holds for that
    // input.
    std::vector<std::size_t> at(count, 0);
    std::vector<bool> live(count);
    for (std::size_t i = 0; i < count; ++i) {
        live[i] = !inputs[i].empty();
        // An empty input has no last position to take, so it is judged before the first round,
        // ahead of faults in inputs with positions.
        if (!live[i] && faulty[i]) return i;
    }
    // A merge is never settled, as a position from any input can still be kept; it leaves the loop
    // when no input is live.
    const auto settled = [&] {
        if (how == SetOperation::intersect) return std::find(live.begin(), live.end(), false) != live.end();
        return how == SetOperation::subtract && !live[0];
    };
    while (!settled()) {
        std::uint64_t low = UINT64_MAX;
        // Needed beside `low`, because UINT64_MAX is itself a position an input can hold and so
        // cannot stand for "none found".
        bool any = false;
        for (std::size_t i = 0; i < count; ++i) {
            if (live[i] && (!any || inputs[i][at[i]] < low)) low = inputs[i][at[i]], any = true;
        }
        if (!any) return zentrok::kNoInput;
        for (std::size_t i = 0; i < count; ++i) {
            if (!live[i] || inputs[i][at[i]] != low) continue;
            // With {1, 2} and {1} both faulty, the first round takes 1 from both. Input 0 still
            // has 2 to give, so input 1 is found first although its index is higher.
            if (++at[i] == inputs[i].size()) {
                live[i] = false;
                if (faulty[i]) return i;
            }
        }
    }
    // Inputs that ended earlier were judged in their round; those still live are judged by index,
    // whatever positions they have left.
    for (std::size_t i = 0; i < count; ++i) {
        if (live[i] && faulty[i]) return i;
    }
    return zentrok::kNoInput;
}

TEST(SetAlgebra, TellsTheInputAtFaultThatAReadingInOrderFindsFirst) {
    std::mt19937_64 random(29);
    for (int round = 0; round < 3000; ++round) {
        const auto count = static_cast<std::size_t>(2 + random() % 4);
        std::vector<Positions> inputs(count);
        std::vector<bool> faulty(count);
        // A span of 50 makes inputs share many positions and end in the same round; 400000 spreads
        // them over more than six times 65536.
        const std::uint64_t span = random() % 2 == 0 ? 50 : 400000;
        for (std::size_t i = 0; i < count; ++i) {
            // About one input in four gets at most two positions, so that empty and very short
            // inputs come up often.
            const auto size = static_cast<std::size_t>(random() % 4 == 0 ? random() % 3 : random() % 300);
            for (std::size_t k = 0; k < size; ++k) inputs[i].push_back(1 + random() % span);
            inputs[i] = sorted_unique(inputs[i]);
            faulty[i] = random() % 3 == 0;
        }
        // Reaches all three modes only while their enumerators have the values 0, 1 and 2.
        const auto how = static_cast<SetOperation>(random() % 3);
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<std::unique_ptr<VectorSource>> owned;
        std::vector<zentrok::PositionSource*> sources;
        for (std::size_t i = 0; i < count; ++i) {
            owned.push_back(std::make_unique<VectorSource>(inputs[i], static_cast<std::size_t>(1 + random() % 64),
                                                           faulty[i] ? Status::bad_lead : Status::ok));
            sources.push_back(owned.back().get());
        }
        const Combined result = zentrok::count_combined(how, sources.data(), count);
        const std::size_t expected = first_fault(how, inputs, faulty);
        // Stops at the first disagreement, and the trace names its round; the fixed seed leads
        // back to it.
        ASSERT_EQ(result.input, expected) << "mode " << static_cast<int>(how);
        EXPECT_EQ(result.status, expected == zentrok::kNoInput ? Status::ok : Status::bad_lead);
    }
}

}  // namespace
