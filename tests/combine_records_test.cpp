// The set algebra within search records, against brute force over every number of up to
// four digits: each input's list (the members of its classes that its record covers)
// worked out number by number, the set operation applied to those lists, and the
// members the result holds within its record compared with it; the disagreements counted
// class by class; the joins of records over several inputs and the refusals they name.
#include <gtest/gtest.h>
#include <zentrok/classes.h>
#include <zentrok/combine_records.h>
#include <zentrok/search_record.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/code_streams.h"
#include "tests/position_sources.h"
#include "tests/test_support.h"

namespace {

using namespace zentrok;
using test_support::VectorSink;
using test_support::VectorSource;
using Positions = std::vector<std::uint64_t>;
using Numbers = std::set<std::uint64_t>;

constexpr std::size_t kLargest = 9999;  // every number of up to four digits

Number29 n29(std::uint64_t value) { return Number29{0, value}; }

// Every number's class, and each class's smallest member, by enumerating the numbers.
struct Universe {
    Universe() {
        class_of.resize(kLargest + 1);
        for (std::size_t n = 1; n <= kLargest; ++n) {
            const std::string text = std::to_string(n);
            position_of_digits(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                               &class_of[n]);
            members[class_of[n]].push_back(n);  // in increasing order: the first is the smallest
        }
        for (const auto& [position, numbers] : members) positions.push_back(position);
    }
    std::vector<std::uint64_t> class_of;
    std::map<std::uint64_t, std::vector<std::uint64_t>> members;
    Positions positions;
};

const Universe& universe() {
    static const Universe made;
    return made;
}

bool in(const std::vector<RecordRange>& ranges, std::uint64_t n) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const RecordRange& r) { return r.low <= n29(n) && n29(n) <= r.high; });
}

// Whether the record covers n: n in a range of numbers, or its class's smallest member in
// a range of classes.
bool covered(const SearchRecord& record, std::uint64_t n) {
    const Universe& all = universe();
    const std::uint64_t smallest = all.members.at(all.class_of[static_cast<std::size_t>(n)]).front();
    return in(record.number_ranges(), n) || in(record.class_ranges(), smallest);
}

// The list of an input: the members of its classes that its record covers.
Numbers list_of(const Positions& classes, const SearchRecord& record) {
    Numbers list;
    for (const std::uint64_t position : classes) {
        for (const std::uint64_t n : universe().members.at(position)) {
            if (covered(record, n)) list.insert(n);
        }
    }
    return list;
}

struct Input {
    Positions classes;
    SearchRecord record;
};

struct Result {
    RecordsJoined joined;
    SearchRecord record;
    RecordsCombined combined;
    Positions classes;
};

Result combine(SetOperation how, const std::vector<Input>& inputs, std::size_t piece) {
    Result result;
    std::vector<const SearchRecord*> records;
    for (const Input& input : inputs) records.push_back(&input.record);
    result.joined = join_records(how, records.data(), records.size(), &result.record);
    if (result.joined.outcome != RecordJoin::ok) return result;
    std::vector<std::unique_ptr<VectorSource>> owned;
    std::vector<PositionSource*> sources;
    for (const Input& input : inputs) {
        owned.push_back(std::make_unique<VectorSource>(input.classes, piece));
        sources.push_back(owned.back().get());
    }
    VectorSink sink;
    result.combined = combine_within_records(how, sources.data(), records.data(), inputs.size(),
                                             result.record, &sink);
    result.classes = sink.held;
    return result;
}

// The disagreements class by class: a class one input stores whose member another's
// record covers while that one does not store it.
Disagreement disagreements_of(const std::vector<Input>& inputs) {
    Disagreement told;
    std::uint64_t least = 0;
    for (const std::uint64_t position : universe().positions) {
        std::size_t stored_by = kNoInput;
        std::size_t missed_by = kNoInput;
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const bool stores = std::binary_search(inputs[k].classes.begin(),
                                                   inputs[k].classes.end(), position);
            if (stores && stored_by == kNoInput) stored_by = k;
            if (stores || missed_by != kNoInput) continue;
            for (const std::uint64_t n : universe().members.at(position)) {
                if (covered(inputs[k].record, n)) missed_by = k;
            }
        }
        if (stored_by == kNoInput || missed_by == kNoInput) continue;
        ++told.classes;
        const std::uint64_t smallest = universe().members.at(position).front();
        if (told.first == 0 || smallest < least) {
            least = smallest;
            told.first = position;
            told.stored_by = stored_by;
            told.missed_by = missed_by;
        }
    }
    return told;
}

// A range of up to four digits, drawn so that whole digit counts, ranges within one and
// ranges across several all come up.
RecordRange random_range(std::mt19937_64& random) {
    static const std::uint64_t kEnds[] = {1, 9, 10, 99, 100, 999, 1000, 9999};
    std::uniform_int_distribution<std::uint64_t> any(1, kLargest);
    std::uniform_int_distribution<int> shape(0, 3);
    std::uint64_t low = any(random);
    std::uint64_t high = any(random);
    if (shape(random) == 0) {
        std::uniform_int_distribution<int> end(0, 3);
        const int from = end(random);
        low = kEnds[2 * from];
        high = kEnds[2 * std::max(from, end(random)) + 1];
    }
    if (low > high) std::swap(low, high);
    return {n29(low), n29(high)};
}

SearchRecord random_record(std::mt19937_64& random, std::uint64_t cap) {
    SearchRecord record;
    std::uniform_int_distribution<int> ranges(0, 3);
    std::uniform_int_distribution<int> kinds(0, 2);
    const int kind = kinds(random);  // numbers, classes, or both
    for (int i = ranges(random); i >= 0; --i) {
        const bool classes = kind == 1 || (kind == 2 && (i & 1));
        record.add(classes ? RangeKind::classes : RangeKind::numbers, random_range(random));
    }
    record.set_cap(cap);
    return record;
}

// The classes that a search over `record` finds when the candidates are `truth`: those
// with a member the record covers.
Positions found_by(const Positions& truth, const SearchRecord& record) {
    Positions found;
    for (const std::uint64_t position : truth) {
        const std::vector<std::uint64_t>& numbers = universe().members.at(position);
        if (std::any_of(numbers.begin(), numbers.end(),
                        [&](std::uint64_t n) { return covered(record, n); })) {
            found.push_back(position);
        }
    }
    return found;
}

Positions random_classes(std::mt19937_64& random, double share) {
    std::bernoulli_distribution taken(share);
    Positions classes;
    for (const std::uint64_t position : universe().positions) {
        if (taken(random)) classes.push_back(position);
    }
    return classes;
}

// What a result holds within its record against the operation on the inputs' lists.
Numbers expected_list(SetOperation how, const std::vector<Input>& inputs) {
    Numbers result = list_of(inputs[0].classes, inputs[0].record);
    for (std::size_t k = 1; k < inputs.size(); ++k) {
        const Numbers other = list_of(inputs[k].classes, inputs[k].record);
        Numbers next;
        switch (how) {
            case SetOperation::merge:
                std::set_union(result.begin(), result.end(), other.begin(), other.end(),
                               std::inserter(next, next.end()));
                break;
            case SetOperation::intersect:
                std::set_intersection(result.begin(), result.end(), other.begin(), other.end(),
                                      std::inserter(next, next.end()));
                break;
            case SetOperation::subtract:
                std::set_difference(result.begin(), result.end(), other.begin(), other.end(),
                                    std::inserter(next, next.end()));
                break;
        }
        result = std::move(next);
    }
    return result;
}

// The classes a result must hold: of any input (a merge), of every input (an
// intersection) or of the first (a difference), and for the last two only those with a
// member within the result's record.
Positions expected_classes(SetOperation how, const std::vector<Input>& inputs,
                           const SearchRecord& joined) {
    Positions classes;
    for (const std::uint64_t position : universe().positions) {
        std::size_t stores = 0;
        for (const Input& input : inputs) {
            stores += std::binary_search(input.classes.begin(), input.classes.end(), position);
        }
        const bool first = std::binary_search(inputs[0].classes.begin(), inputs[0].classes.end(),
                                              position);
        const std::vector<std::uint64_t>& numbers = universe().members.at(position);
        const bool reached = std::any_of(numbers.begin(), numbers.end(),
                                         [&](std::uint64_t n) { return covered(joined, n); });
        switch (how) {
            case SetOperation::merge:
                if (stores > 0) classes.push_back(position);
                break;
            case SetOperation::intersect:
                if (stores == inputs.size() && reached) classes.push_back(position);
                break;
            case SetOperation::subtract:
                if (first && reached) classes.push_back(position);
                break;
        }
    }
    return classes;
}

void expect_result(SetOperation how, const std::vector<Input>& inputs, const Result& result) {
    ASSERT_EQ(result.combined.combined.status, Status::ok);
    EXPECT_EQ(result.classes, expected_classes(how, inputs, result.record));
    EXPECT_EQ(result.combined.combined.classes, result.classes.size());
    const Disagreement expected = disagreements_of(inputs);
    const Disagreement& told = result.combined.disagreement;
    EXPECT_EQ(told.classes, expected.classes);
    EXPECT_EQ(told.first, expected.first);
    EXPECT_EQ(told.stored_by, expected.stored_by);
    EXPECT_EQ(told.missed_by, expected.missed_by);
}

constexpr SetOperation kOperations[] = {SetOperation::merge, SetOperation::intersect,
                                        SetOperation::subtract};

// Searches that agree, each finding the classes of one set of candidates within its own
// record: the list of the result is exactly the operation on the inputs' lists, and no
// class is told as a disagreement.
TEST(CombineRecords, SearchesThatAgreeGiveTheOperationOnTheirLists) {
    std::mt19937_64 random(32);
    int accepted[3] = {};
    for (int trial = 0; trial < 150; ++trial) {
        const Positions truth = random_classes(random, trial % 3 == 0 ? 0.9 : 0.3);
        std::uniform_int_distribution<std::size_t> count(2, 3);
        std::vector<Input> inputs(count(random));
        for (Input& input : inputs) {
            input.record = random_record(random, 200);
            input.classes = found_by(truth, input.record);
        }
        for (int op = 0; op < 3; ++op) {
            const SetOperation how = kOperations[op];
            const Result result = combine(how, inputs, static_cast<std::size_t>(1 + trial % 7 * 300));
            if (result.joined.outcome == RecordJoin::kinds_mixed) continue;
            ASSERT_EQ(result.joined.outcome, RecordJoin::ok);
            ++accepted[op];
            SCOPED_TRACE(testing::Message() << "trial " << trial << " operation " << op);
            expect_result(how, inputs, result);
            EXPECT_EQ(result.combined.disagreement.classes, 0u);
            EXPECT_EQ(list_of(result.classes, result.record), expected_list(how, inputs));
        }
    }
    for (int op = 0; op < 3; ++op) EXPECT_GT(accepted[op], 50) << op;
}

// Inputs drawn apart, so that they disagree on many classes: every disagreement is
// counted with the least class and the two inputs named, an intersection still gives
// exactly what both lists hold, and a difference what the first holds where the others
// did not search.
TEST(CombineRecords, SearchesThatDisagreeAreToldClassByClass) {
    std::mt19937_64 random(3200);
    int disagreeing = 0;
    for (int trial = 0; trial < 150; ++trial) {
        std::uniform_int_distribution<std::size_t> count(2, 3);
        std::vector<Input> inputs(count(random));
        for (Input& input : inputs) {
            input.record = random_record(random, 500);
            // Half the time with classes outside the record too, as a file may hold them.
            input.classes = random_classes(random, 0.4);
            if (trial % 2 == 0) input.classes = found_by(input.classes, input.record);
        }
        for (int op = 0; op < 3; ++op) {
            const SetOperation how = kOperations[op];
            const Result result = combine(how, inputs, static_cast<std::size_t>(1 + trial % 5 * 500));
            if (result.joined.outcome == RecordJoin::kinds_mixed) continue;
            SCOPED_TRACE(testing::Message() << "trial " << trial << " operation " << op);
            expect_result(how, inputs, result);
            disagreeing += result.combined.disagreement.classes != 0;
            const Numbers within = list_of(result.classes, result.record);
            if (how == SetOperation::intersect) {
                EXPECT_EQ(within, expected_list(how, inputs));
            } else if (how == SetOperation::subtract) {
                Numbers unsearched;
                for (const std::uint64_t n : list_of(inputs[0].classes, inputs[0].record)) {
                    bool searched = false;
                    for (std::size_t k = 1; k < inputs.size(); ++k) {
                        searched = searched || covered(inputs[k].record, n);
                    }
                    if (!searched) unsearched.insert(n);
                }
                EXPECT_EQ(within, unsearched);
            }
        }
    }
    EXPECT_GT(disagreeing, 100);
}

// The merge block by block against combine_within_records of a merge: the files the two
// write, and the disagreement told.
class BlockMerge {
public:
    explicit BlockMerge(const std::vector<Input>& inputs) {
        std::vector<const SearchRecord*> records;
        for (const Input& input : inputs) records.push_back(&input.record);
        EXPECT_EQ(join_records(SetOperation::merge, records.data(), records.size(), &joined_).outcome,
                  RecordJoin::ok);
        for (const Input& input : inputs) {
            code_streams::MemorySink sink;
            PackedWriter writer(&sink, "in.ztk", PackedForm::compact);
            EXPECT_TRUE(writer.set_record(&input.record));
            EXPECT_EQ(writer.start(), Status::ok);
            EXPECT_EQ(writer.put(input.classes.data(), input.classes.size()), Status::ok);
            EXPECT_EQ(writer.finish(), Status::ok);
            std::FILE* file = test_support::temporary_stream();
            std::fwrite(sink.out.data(), 1, sink.out.size(), file);
            std::rewind(file);
            files_.push_back(file);
        }
    }
    ~BlockMerge() {
        for (std::FILE* file : files_) std::fclose(file);
    }
    BlockMerge(const BlockMerge&) = delete;
    BlockMerge& operator=(const BlockMerge&) = delete;

    // The merge block by block (or not) of the files, each read from its start.
    std::pair<RecordsCombined, std::vector<std::uint8_t>> merged(bool by_blocks) {
        std::vector<std::optional<PackedReader>> readers(files_.size());
        std::vector<PackedReader*> held;
        std::vector<const SearchRecord*> records;
        for (std::size_t k = 0; k < files_.size(); ++k) {
            std::rewind(files_[k]);
            readers[k].emplace(files_[k]);
            EXPECT_EQ(readers[k]->check(), Status::ok);
            held.push_back(&*readers[k]);
            records.push_back(readers[k]->record());
        }
        code_streams::MemorySink sink;
        PackedWriter writer(&sink, "out.ztk", PackedForm::compact);
        EXPECT_TRUE(writer.set_record(&joined_));
        EXPECT_EQ(writer.start(), Status::ok);
        RecordsCombined combined;
        if (by_blocks) {
            combined = merge_files_within_records(held.data(), records.data(), held.size(), &writer);
        } else {
            std::vector<ReaderSource> sources;
            sources.reserve(held.size());
            std::vector<PositionSource*> positions;
            for (PackedReader* reader : held) {
                sources.emplace_back(reader);
                positions.push_back(&sources.back());
            }
            WriterSink into(&writer);
            combined = combine_within_records(SetOperation::merge, positions.data(), records.data(),
                                              held.size(), joined_, &into);
        }
        EXPECT_EQ(combined.combined.status, Status::ok);
        EXPECT_EQ(writer.finish(), Status::ok);
        return {combined, sink.out};
    }

    // Both ways give the same file and tell the same disagreement; that told, for checks
    // of its own.
    Disagreement expect_same() {
        const auto [blocks, block_bytes] = merged(true);
        const auto [positions, position_bytes] = merged(false);
        EXPECT_EQ(block_bytes, position_bytes);
        EXPECT_EQ(blocks.combined.classes, positions.combined.classes);
        EXPECT_EQ(blocks.disagreement.classes, positions.disagreement.classes);
        EXPECT_EQ(blocks.disagreement.first, positions.disagreement.first);
        EXPECT_EQ(blocks.disagreement.stored_by, positions.disagreement.stored_by);
        EXPECT_EQ(blocks.disagreement.missed_by, positions.disagreement.missed_by);
        return blocks.disagreement;
    }

private:
    SearchRecord joined_;
    std::vector<std::FILE*> files_;
};

void expect_told(const Disagreement& told, const Disagreement& expected) {
    EXPECT_EQ(told.classes, expected.classes);
    EXPECT_EQ(told.first, expected.first);
    EXPECT_EQ(told.stored_by, expected.stored_by);
    EXPECT_EQ(told.missed_by, expected.missed_by);
}

// Over every number of up to four digits: searches that agree, and searches drawn apart
// (with classes outside their records or not), of two and three inputs, merged block by
// block, write the file and tell the disagreement that the merge class by class does,
// and that the brute force counts.
TEST(CombineRecords, TheMergeBlockByBlockIsTheMergeClassByClass) {
    std::mt19937_64 random(3232);
    int disagreeing = 0;
    int three = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const Positions truth = random_classes(random, trial % 3 == 0 ? 0.9 : 0.3);
        std::uniform_int_distribution<std::size_t> count(2, 3);
        std::vector<Input> inputs(count(random));
        for (Input& input : inputs) {
            input.record = random_record(random, 200);
            switch (trial % 3) {
                case 0: input.classes = found_by(truth, input.record); break;
                case 1: input.classes = random_classes(random, 0.4); break;
                default: input.classes = found_by(random_classes(random, 0.4), input.record); break;
            }
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const Disagreement told = BlockMerge(inputs).expect_same();
        expect_told(told, disagreements_of(inputs));
        if (trial % 3 == 0) {
            EXPECT_EQ(told.classes, 0u);
        }
        disagreeing += told.classes > 1;
        three += inputs.size() == 3 && told.stored_by + told.missed_by >= 2 && told.classes > 0;
    }
    EXPECT_GT(disagreeing, 80);
    EXPECT_GT(three, 10);
}

Positions positions_from(std::uint64_t from, std::uint64_t to, std::uint64_t step) {
    Positions made;
    for (std::uint64_t p = from; p < to; p += step) made.push_back(p);
    return made;
}

Positions joined_positions(std::initializer_list<Positions> parts) {
    Positions made;
    for (const Positions& part : parts) made.insert(made.end(), part.begin(), part.end());
    std::sort(made.begin(), made.end());
    made.erase(std::unique(made.begin(), made.end()), made.end());
    return made;
}

SearchRecord record_of(std::initializer_list<std::pair<RangeKind, RecordRange>> ranges) {
    SearchRecord record;
    for (const auto& [kind, range] : ranges) record.add(kind, range);
    record.set_cap(200);
    return record;
}

// Classes of seven to nine digits, over block edges, digit counts that begin inside a
// block, and runs of full blocks held by one input or by all: with records that cover
// whole digit counts, none of them, or part, the merge block by block writes the file
// and tells the disagreement of the merge class by class.
TEST(CombineRecords, TheMergeBlockByBlockIsTheMergeClassByClassOverBlocks) {
    constexpr std::uint64_t kBlock = 65536;
    const std::uint64_t eight = first_position(8);
    const std::uint64_t nine = first_position(9);
    ASSERT_NE(eight % kBlock, 0u);
    const std::uint64_t seven = first_position(7);
    const std::uint64_t first_block = (eight / kBlock + 1) * kBlock;  // of eight digits
    // A run of three full blocks, and block edges about it and about the digit counts.
    const Positions run = positions_from(first_block, first_block + 3 * kBlock, 1);
    const Positions edges = {seven, eight - 1, eight, first_block - 1, first_block + 3 * kBlock,
                             first_block + 5 * kBlock - 1, nine - 1, nine, nine + 7};
    const Positions sparse_a = positions_from(seven + 3, nine + 5000, 97);
    const Positions sparse_b = positions_from(seven + 5, nine + 5000, 89);
    const Positions dense = positions_from(first_block + 4 * kBlock, first_block + 6 * kBlock, 3);
    const RecordRange whole_seven{n29(1000000), n29(9999999)};
    const RecordRange whole_eight{n29(10000000), n29(99999999)};
    const RecordRange part_eight{n29(23456789), n29(61234567)};
    const RecordRange part_nine{n29(100000000), n29(123456789)};
    const RecordRange three_digits{n29(100), n29(999)};
    struct Case {
        const char* name;
        std::vector<Input> inputs;
        bool disagree;
    };
    const Positions all = joined_positions({run, edges, sparse_a, sparse_b, dense});
    const std::vector<Case> cases = {
        {"the same classes, whole digit counts",
         {{all, record_of({{RangeKind::numbers, whole_seven}, {RangeKind::numbers, whole_eight}})},
          {all, record_of({{RangeKind::numbers, whole_eight}})}},
         false},
        {"a run held by one, the other's record covering none of it",
         {{joined_positions({run, sparse_a}), record_of({{RangeKind::numbers, whole_eight}})},
          {joined_positions({edges, sparse_b}), record_of({{RangeKind::numbers, three_digits}})}},
         true},
        {"runs and edges, whole digit counts against part",
         {{joined_positions({run, edges, sparse_a}), record_of({{RangeKind::numbers, whole_seven},
                                                                {RangeKind::numbers, whole_eight}})},
          {joined_positions({sparse_b, dense}), record_of({{RangeKind::numbers, part_eight}})}},
         true},
        {"three inputs, numbers and classes in part",
         {{joined_positions({run, sparse_a}), record_of({{RangeKind::numbers, part_eight},
                                                         {RangeKind::numbers, part_nine}})},
          {joined_positions({edges, dense}), record_of({{RangeKind::classes, part_eight}})},
          {joined_positions({sparse_b, run}), record_of({{RangeKind::numbers, whole_seven},
                                                         {RangeKind::classes, part_nine}})}},
         true},
        {"three inputs, none covering anything stored",
         {{sparse_a, record_of({{RangeKind::numbers, three_digits}})},
          {run, record_of({{RangeKind::numbers, three_digits}})},
          {dense, record_of({})}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Disagreement told = BlockMerge(c.inputs).expect_same();
        EXPECT_EQ(told.classes != 0, c.disagree);
    }
}

// One wrong file against a right one over the same range: the class removed is told, by
// its smallest member's class, stored by the right file and missed by the wrong one.
TEST(CombineRecords, AClassRemovedInsideItsRecordIsTheDisagreementTold) {
    std::mt19937_64 random(7);
    const Positions truth = random_classes(random, 0.5);
    SearchRecord record;
    record.add(RangeKind::numbers, {n29(150), n29(2600)});
    Input right{found_by(truth, record), record};
    Input wrong = right;
    const std::uint64_t removed = wrong.classes[wrong.classes.size() / 2];
    wrong.classes.erase(std::find(wrong.classes.begin(), wrong.classes.end(), removed));
    for (const SetOperation how : kOperations) {
        const Result result = combine(how, {right, wrong}, 64);
        ASSERT_EQ(result.joined.outcome, RecordJoin::ok);
        const Disagreement& told = result.combined.disagreement;
        EXPECT_EQ(told.classes, 1u);
        EXPECT_EQ(told.first, removed);
        EXPECT_EQ(told.stored_by, 0u);
        EXPECT_EQ(told.missed_by, 1u);
    }
}

// Long inputs pass through in many batches, kept positions dropped as the result passes
// them: every class of up to 8 digits against every third of up to 7 digits, each record
// its digit counts whole.
TEST(CombineRecords, LongInputsCombineAsTheirSets) {
    const std::uint64_t last_of_7 = first_position(8) - 1;
    const std::uint64_t last_of_8 = first_position(9) - 1;
    Input all;
    all.record.add(RangeKind::numbers, {n29(1), n29(99999999)});
    for (std::uint64_t p = 1; p <= last_of_8; ++p) all.classes.push_back(p);
    Input thirds;
    thirds.record.add(RangeKind::numbers, {n29(1), n29(9999999)});
    for (std::uint64_t p = 3; p <= last_of_7; p += 3) thirds.classes.push_back(p);
    const Positions up_to_8 = all.classes;
    const Positions eight(up_to_8.begin() + static_cast<std::ptrdiff_t>(last_of_7), up_to_8.end());
    const struct {
        SetOperation how;
        Positions classes;
    } cases[] = {{SetOperation::merge, up_to_8},
                 {SetOperation::intersect, thirds.classes},
                 {SetOperation::subtract, eight}};
    for (const auto& c : cases) {
        const Result result = combine(c.how, {all, thirds}, 4096);
        ASSERT_EQ(result.combined.combined.status, Status::ok);
        EXPECT_EQ(result.classes, c.classes);
        const Disagreement& told = result.combined.disagreement;
        EXPECT_EQ(told.classes, last_of_7 - thirds.classes.size());
        EXPECT_EQ(told.first, 1u);
        EXPECT_EQ(told.stored_by, 0u);
        EXPECT_EQ(told.missed_by, 1u);
    }
}

// Joins over several inputs: caps compared with the first input's, a difference taking
// the first's cap; a refusal of mixed kinds names the inputs and ranges as they hold them.
TEST(CombineRecords, JoinsNameTheInputsTheyRefuse) {
    SearchRecord a;
    a.add(RangeKind::numbers, {n29(10), n29(5000)});
    a.set_cap(200);
    SearchRecord b = a;
    SearchRecord c;
    c.add(RangeKind::numbers, {n29(100), n29(900)});
    c.set_cap(500);
    const SearchRecord* capped[] = {&a, &b, &c};
    SearchRecord joined;
    RecordsJoined told = join_records(SetOperation::merge, capped, 3, &joined);
    EXPECT_EQ(told.outcome, RecordJoin::caps_differ);
    EXPECT_EQ(told.first, 0u);
    EXPECT_EQ(told.second, 2u);
    EXPECT_EQ(join_records(SetOperation::intersect, capped, 3, &joined).outcome,
              RecordJoin::caps_differ);
    const SearchRecord* first_less_third[] = {&a, &c};
    ASSERT_EQ(join_records(SetOperation::subtract, first_less_third, 2, &joined).outcome,
              RecordJoin::ok);
    EXPECT_EQ(joined.cap(), 200u);
    EXPECT_EQ(joined.number_ranges(),
              (std::vector<RecordRange>{{n29(10), n29(99)}, {n29(901), n29(5000)}}));

    // The third input's classes meet the numbers of the first two in four digits; the
    // range of numbers told is the first input's, which holds the intersection's.
    SearchRecord classes;
    classes.add(RangeKind::classes, {n29(1500), n29(3000)});
    classes.set_cap(200);
    const SearchRecord* mixed[] = {&a, &b, &classes};
    told = join_records(SetOperation::intersect, mixed, 3, &joined);
    EXPECT_EQ(told.outcome, RecordJoin::kinds_mixed);
    EXPECT_EQ(told.first, 0u);
    EXPECT_EQ(told.numbers, (RecordRange{n29(10), n29(5000)}));
    EXPECT_EQ(told.second, 2u);
    EXPECT_EQ(told.classes, (RecordRange{n29(1500), n29(3000)}));
    EXPECT_EQ(join_records(SetOperation::merge, mixed, 3, &joined).outcome, RecordJoin::ok);
}

// A sink that refuses stops the combination with its status, the input at fault none; an
// input at fault is told as a merge tells it.
TEST(CombineRecords, FaultsAreToldAsTheMergeTellsThem) {
    SearchRecord record;
    record.add(RangeKind::numbers, {n29(1), n29(kLargest)});
    const Positions classes(universe().positions.begin(), universe().positions.begin() + 500);
    const SearchRecord* records[] = {&record, &record};
    for (const SetOperation how : kOperations) {
        VectorSource a(classes, 100);
        VectorSource b(classes, 100, Status::damaged_blocks);
        PositionSource* sources[] = {&a, &b};
        VectorSink sink;
        const RecordsCombined damaged =
            combine_within_records(how, sources, records, 2, record, &sink);
        EXPECT_EQ(damaged.combined.status, Status::damaged_blocks);
        EXPECT_EQ(damaged.combined.input, 1u);

        VectorSource c(classes, 100);
        VectorSource d(classes, 100);
        PositionSource* whole[] = {&c, &d};
        VectorSink full(10);
        const RecordsCombined refused =
            combine_within_records(SetOperation::merge, whole, records, 2, record, &full);
        EXPECT_EQ(refused.combined.status, Status::write_failed);
        EXPECT_EQ(refused.combined.input, kNoInput);
    }
}

}  // namespace
