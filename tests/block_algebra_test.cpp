// Combining compact files a block at a time: the encoder given whole blocks writes the
// bytes it writes given their positions one by one, and m, i and x of compact files block
// by block write the file that the position engine writes, on a table of lists (empty,
// one class, full blocks and runs of them, block edges, random densities, the top
// position); damaged inputs end the combination at fault.
#include <gtest/gtest.h>
#include <zentrok/combine.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "tests/code_streams.h"
#include "tests/test_support.h"

namespace {

using code_streams::MemorySink;
using zentrok::ClassPiece;
using zentrok::Combined;
using zentrok::CompactEncoder;
using zentrok::PackedForm;
using zentrok::PackedReader;
using zentrok::PackedWriter;
using zentrok::SetOperation;
using zentrok::Status;
using Positions = std::vector<std::uint64_t>;

constexpr std::uint64_t kBlock = 65536;
constexpr std::uint64_t kTop = UINT64_MAX;

// The positions of block `block` at density `percent` (of 1,000: per mille), drawn.
void add_block(std::uint64_t block, unsigned per_mille, std::mt19937_64* random, Positions* into) {
    for (std::uint64_t offset = 0; offset < kBlock; ++offset) {
        const std::uint64_t position = block * kBlock + offset;
        if (position != 0 && (*random)() % 1000 < per_mille) into->push_back(position);
    }
}
void add_range(std::uint64_t from, std::uint64_t to, Positions* into) {
    for (std::uint64_t p = from;; ++p) {
        into->push_back(p);
        if (p == to) break;
    }
}

// The bitmap words of the positions of `block` in `positions`.
std::vector<std::uint64_t> words_of(const Positions& positions, std::uint64_t block) {
    std::vector<std::uint64_t> words(zentrok::kPieceWords, 0);
    for (const std::uint64_t p : positions) {
        if (p / kBlock == block) words[(p % kBlock) / 64] |= std::uint64_t{1} << (p % 64);
    }
    return words;
}

std::vector<std::uint8_t> encoded_by_positions(const Positions& positions) {
    MemorySink sink;
    CompactEncoder encoder(&sink);
    EXPECT_EQ(encoder.start(), Status::ok);
    EXPECT_EQ(encoder.put(positions.data(), positions.size()), Status::ok);
    EXPECT_EQ(encoder.finish(), Status::ok);
    return sink.out;
}

// The same positions a block at a time: full blocks in runs as long as they come, the
// others as bitmaps.
std::vector<std::uint8_t> encoded_by_blocks(const Positions& positions) {
    MemorySink sink;
    CompactEncoder encoder(&sink);
    EXPECT_EQ(encoder.start(), Status::ok);
    std::size_t at = 0;
    while (at < positions.size()) {
        const std::uint64_t block = positions[at] / kBlock;
        std::size_t end = at;
        while (end < positions.size() && positions[end] / kBlock == block) ++end;
        if (end - at == kBlock) {
            std::uint64_t blocks = 1;
            while (end + kBlock <= positions.size() && positions[end] == (block + blocks) * kBlock &&
                   positions[end + kBlock - 1] == (block + blocks) * kBlock + kBlock - 1) {
                end += kBlock;
                ++blocks;
            }
            EXPECT_EQ(encoder.put_full_blocks(block, blocks), Status::ok);
        } else {
            const Positions part(positions.begin() + static_cast<long>(at), positions.begin() + static_cast<long>(end));
            EXPECT_EQ(encoder.put_block(block, words_of(part, block).data()), Status::ok);
        }
        at = end;
    }
    EXPECT_EQ(encoder.finish(), Status::ok);
    return sink.out;
}

// Lists of every shape a block can take, named.
struct List {
    std::string name;
    Positions positions;
};

std::vector<List> lists() {
    std::mt19937_64 random(31);
    std::vector<List> made;
    made.push_back({"empty", {}});
    made.push_back({"one class", {5}});
    made.push_back({"one class at the top", {kTop}});
    made.push_back({"block edges", {1, kBlock - 1, kBlock, 3 * kBlock - 1, 3 * kBlock, 900 * kBlock + 65535}});
    Positions full;
    add_range(kBlock, 4 * kBlock - 1, &full);  // a run of three full blocks
    add_range(6 * kBlock, 7 * kBlock - 1, &full);  // one alone, after a gap
    add_range(7 * kBlock + 1, 8 * kBlock - 1, &full);  // a block but its first position
    made.push_back({"full blocks and runs", full});
    Positions top;
    add_range(kTop - 3 * kBlock + 1, kTop, &top);  // full blocks to the last position
    made.push_back({"full blocks at the top", top});
    // Densities from the gap codes (a few classes) through the Rice codes and the bitmap
    // to nearly full, with the counts about a bitmap's size where the gap codes stop
    // paying, about 39 % and 61 % where Rice codes of parameter 1 and the bitmap cost
    // about the same, and blocks skipped between.
    for (const unsigned per_mille :
         {1u, 20u, 124u, 125u, 126u, 300u, 380u, 390u, 500u, 600u, 610u, 620u, 700u, 950u, 999u}) {
        Positions positions;
        for (std::uint64_t block = 0; block < 6; ++block) add_block(block * 3 + (block % 2), per_mille, &random, &positions);
        made.push_back({"random " + std::to_string(per_mille) + " per mille", positions});
    }
    // Sparse blocks of short gaps (Rice codes of parameter 1 and 2) broken by long ones,
    // the codes longer than a table's bits among those read a table entry at a time, and
    // one such block ending at the block's last position.
    Positions broken;
    for (std::uint64_t block = 0; block < 4; ++block) {
        std::uint64_t offset = 1;
        while (offset < kBlock) {
            broken.push_back(block * kBlock + offset);
            offset += random() % 97 == 0 ? 12 + random() % (block == 2 ? 3000 : 300) : 2 + random() % (3 + block);
        }
    }
    if (broken.back() != 4 * kBlock - 1) broken.push_back(4 * kBlock - 1);
    made.push_back({"short gaps broken by long ones", broken});
    // A few classes a block, close together or spread, where the gap codes and the Rice
    // codes cost about the same.
    Positions few;
    for (std::uint64_t block = 0; block < 300; ++block) {
        const std::uint64_t spread = std::uint64_t{1} << (block % 16);
        Positions part;
        for (std::uint64_t i = 0; i < block % 13 + 1; ++i) part.push_back(block * kBlock + 1 + random() % spread);
        std::sort(part.begin(), part.end());
        part.erase(std::unique(part.begin(), part.end()), part.end());
        few.insert(few.end(), part.begin(), part.end());
    }
    made.push_back({"a few classes a block", few});
    // Blocks of every density in turn, far apart and near the top.
    Positions mixed;
    const std::uint64_t blocks[] = {0, 1, 2, 40, 41, 1000000, (std::uint64_t{1} << 48) - 2,
                                    (std::uint64_t{1} << 48) - 1};
    unsigned k = 0;
    for (const std::uint64_t block : blocks) add_block(block, (k++ * 137) % 1000 + 1, &random, &mixed);
    made.push_back({"mixed densities up to the top", mixed});
    return made;
}

TEST(BlockEncoder, WritesTheBytesOfThePositionsOneByOne) {
    for (const List& list : lists()) {
        SCOPED_TRACE(list.name);
        EXPECT_EQ(encoded_by_blocks(list.positions), encoded_by_positions(list.positions));
    }
}

TEST(BlockEncoder, RefusesBlocksNotAboveTheLastClass) {
    MemorySink sink;
    CompactEncoder encoder(&sink);
    ASSERT_EQ(encoder.start(), Status::ok);
    std::vector<std::uint64_t> words(zentrok::kPieceWords, 0);
    words[0] = 1;  // position 0 of block 0
    EXPECT_EQ(encoder.put_block(0, words.data()), Status::not_in_order);
    EXPECT_EQ(encoder.put_full_blocks(0, 1), Status::not_in_order);
    words[0] = 6;
    EXPECT_EQ(encoder.put_block(0, words.data()), Status::ok);
    EXPECT_EQ(encoder.put_block(0, words.data()), Status::not_in_order);
    EXPECT_EQ(encoder.put_full_blocks((std::uint64_t{1} << 48) - 1, 2), Status::not_in_order);
    std::fill(words.begin(), words.end(), 0);
    EXPECT_EQ(encoder.put_block(5, words.data()), Status::ok);  // no class: nothing added
    EXPECT_EQ(encoder.codes(), 2u);
    EXPECT_EQ(encoder.last(), 2u);
}

// A packed file held in a temporary stream, checked.
struct Input {
    explicit Input(const std::string& bytes) : file(test_support::temporary_stream()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
        reader.emplace(file);
        checked = reader->check();
    }
    ~Input() { std::fclose(file); }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    std::FILE* file;
    std::optional<PackedReader> reader;
    Status checked;
};

std::string standard_file(const Positions& positions) {
    MemorySink sink;
    PackedWriter writer(&sink, "list.ztk");
    EXPECT_EQ(writer.start(), Status::ok);
    EXPECT_EQ(writer.put(positions.data(), positions.size()), Status::ok);
    EXPECT_EQ(writer.finish(), Status::ok);
    return std::string(sink.out.begin(), sink.out.end());
}

struct Result {
    Combined combined;
    std::vector<std::uint8_t> bytes;
};

// `files` combined by combine_files (blocks) or through combine_sources (positions),
// into a compact file.
Result combined(SetOperation how, const std::vector<std::string>& files, bool by_blocks) {
    std::vector<std::unique_ptr<Input>> inputs;
    std::vector<PackedReader*> readers;
    std::vector<zentrok::ReaderSource> sources;
    sources.reserve(files.size());
    std::vector<zentrok::PositionSource*> positions;
    for (const std::string& file : files) {
        inputs.push_back(std::make_unique<Input>(file));
        EXPECT_EQ(inputs.back()->checked, Status::ok);
        readers.push_back(&*inputs.back()->reader);
        sources.emplace_back(readers.back());
        positions.push_back(&sources.back());
    }
    MemorySink sink;
    PackedWriter writer(&sink, "out.ztk", PackedForm::compact);
    EXPECT_EQ(writer.start(), Status::ok);
    Result result;
    if (by_blocks) {
        result.combined = zentrok::combine_files(how, readers.data(), readers.size(), &writer);
    } else {
        zentrok::WriterSink into(&writer);
        result.combined = zentrok::combine_sources(how, positions.data(), positions.size(), &into);
    }
    if (result.combined.status == Status::ok) {
        EXPECT_EQ(writer.finish(), Status::ok);
    }
    result.bytes = sink.out;
    return result;
}

Positions reference(SetOperation how, const std::vector<Positions>& inputs) {
    Positions result = inputs[0];
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        Positions next;
        const Positions& other = inputs[i];
        if (how == SetOperation::merge) {
            std::set_union(result.begin(), result.end(), other.begin(), other.end(), std::back_inserter(next));
        } else if (how == SetOperation::intersect) {
            std::set_intersection(result.begin(), result.end(), other.begin(), other.end(), std::back_inserter(next));
        } else {
            std::set_difference(result.begin(), result.end(), other.begin(), other.end(), std::back_inserter(next));
        }
        result = std::move(next);
    }
    return result;
}

const SetOperation kOperations[] = {SetOperation::merge, SetOperation::intersect, SetOperation::subtract};

// Each list of the table with itself and with the lists at two distances from it in
// the table, each way round, and with two others: the file block by block is the
// position engine's, and holds the set operation's classes.
TEST(BlockAlgebra, WritesTheFileOfThePositionEngineOnPairsOfTheTable) {
    const std::vector<List> table = lists();
    const std::size_t n = table.size();
    std::vector<std::string> files;
    for (const List& list : table) files.push_back(test_support::compact_packed_file(list.positions));
    for (std::size_t a = 0; a < n; ++a) {
        for (const std::size_t distance : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
            const std::size_t b = (a + distance) % n;
            const std::vector<std::size_t> picked = {a, b, (b + 1) % n};
            for (const std::size_t count : {std::size_t{2}, std::size_t{3}}) {
                std::vector<std::string> chosen;
                std::vector<Positions> sets;
                std::string names;
                for (std::size_t i = 0; i < count; ++i) {
                    chosen.push_back(files[picked[i]]);
                    sets.push_back(table[picked[i]].positions);
                    names += table[picked[i]].name + "; ";
                }
                for (const SetOperation how : kOperations) {
                    SCOPED_TRACE(names + " operation " + std::to_string(static_cast<int>(how)));
                    const Result blocks = combined(how, chosen, true);
                    const Result positions = combined(how, chosen, false);
                    ASSERT_EQ(blocks.combined.status, Status::ok);
                    ASSERT_EQ(positions.combined.status, Status::ok);
                    EXPECT_EQ(blocks.combined.classes, reference(how, sets).size());
                    EXPECT_EQ(blocks.bytes, positions.bytes);
                }
            }
        }
    }
}

TEST(BlockAlgebra, MixedFormsGoThroughThePositionEngine) {
    std::mt19937_64 random(7);
    Positions first, second;
    add_block(2, 400, &random, &first);
    add_block(2, 600, &random, &second);
    add_block(9, 10, &random, &second);
    const std::vector<std::string> files = {standard_file(first), test_support::compact_packed_file(second)};
    for (const SetOperation how : kOperations) {
        const Result blocks = combined(how, files, true);
        const Result positions = combined(how, files, false);
        ASSERT_EQ(blocks.combined.status, Status::ok);
        EXPECT_EQ(blocks.bytes, positions.bytes);
    }
}

// Every truncation and a spread of bit flips of a small compact file, its digest
// repaired so that the damage reaches the decoder, combined with a sound file: the
// combination is ok exactly when the position engine's is, and else it tells the
// damaged input, as the position engine does with one input at fault.
TEST(BlockAlgebra, ADamagedInputEndsTheCombinationAtFault) {
    std::mt19937_64 random(3);
    Positions damaged_list, sound_list;
    add_block(0, 30, &random, &damaged_list);
    add_block(1, 300, &random, &damaged_list);
    add_range(2 * kBlock, 3 * kBlock - 1, &damaged_list);
    add_block(4, 500, &random, &damaged_list);
    add_block(5, 990, &random, &damaged_list);
    add_block(4, 300, &random, &sound_list);
    const std::string whole = test_support::compact_packed_file(damaged_list);
    const std::string sound = test_support::compact_packed_file(sound_list);
    const std::string codes = whole.substr(zentrok::kInfoBlockSize);
    std::vector<std::string> damaged;
    for (std::size_t size = 0; size < codes.size(); size += 1 + size / 4) damaged.push_back(codes.substr(0, size));
    for (std::size_t bit = 0; bit < codes.size() * 8; bit += 1 + bit / 3) {
        std::string flipped = codes;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        damaged.push_back(flipped);
    }
    std::size_t at_fault = 0;
    for (const std::string& stream : damaged) {
        std::string file = whole.substr(0, zentrok::kInfoBlockSize) + stream;
        const zentrok::ChunkDigest digest = test_support::digest_of(stream);
        std::copy(digest.bytes, digest.bytes + 16, file.begin() + zentrok::kDigestOffset);
        for (const SetOperation how : kOperations) {
            for (const bool damaged_first : {true, false}) {
                const std::vector<std::string> files =
                    damaged_first ? std::vector<std::string>{file, sound} : std::vector<std::string>{sound, file};
                const Result blocks = combined(how, files, true);
                const Result positions = combined(how, files, false);
                ASSERT_EQ(blocks.combined.status, positions.combined.status);
                ASSERT_EQ(blocks.combined.input, positions.combined.input);
                ASSERT_EQ(blocks.combined.count_differs, positions.combined.count_differs);
                if (blocks.combined.status == Status::ok) {
                    EXPECT_EQ(blocks.bytes, positions.bytes);
                } else {
                    EXPECT_EQ(blocks.combined.input, damaged_first ? 0u : 1u);
                    ++at_fault;
                }
            }
        }
    }
    EXPECT_GT(at_fault, damaged.size());
}

// A compact file of `positions` cut inside its last record (its digest repaired), and
// the classes before that record.
std::string cut_in_last_record(const Positions& positions, std::uint64_t last_record_start,
                               std::uint64_t* classes_before) {
    const std::string whole = test_support::compact_packed_file(positions);
    std::string file = whole.substr(0, whole.size() - 40);
    const zentrok::ChunkDigest digest = test_support::digest_of(file.substr(zentrok::kInfoBlockSize));
    std::copy(digest.bytes, digest.bytes + 16, file.begin() + zentrok::kDigestOffset);
    *classes_before = static_cast<std::uint64_t>(
        std::lower_bound(positions.begin(), positions.end(), last_record_start) - positions.begin());
    return file;
}

// Two damaged inputs, the second damaged at a lower position: m, i and x tell the input
// that the position engine tells (for m the second, whose fault a reading in order meets
// first), though the blocks are read input by input.
TEST(BlockAlgebra, TheProgramTellsTheInputAtFaultThatTheReadingInOrderFindsFirst) {
    std::mt19937_64 random(11);
    Positions late_list, early_list;
    add_block(0, 30, &random, &late_list);
    add_block(3, 500, &random, &late_list);
    add_block(6, 900, &random, &late_list);
    add_block(1, 30, &random, &early_list);
    add_block(2, 500, &random, &early_list);
    std::uint64_t late_classes = 0;
    std::uint64_t early_classes = 0;
    test_support::TempDir dir;
    const std::string late = dir.file("late.ztk");
    const std::string early = dir.file("early.ztk");
    const std::string out = dir.file("out.ztk");
    test_support::write_file(late, cut_in_last_record(late_list, 6 * kBlock, &late_classes));
    test_support::write_file(early, cut_in_last_record(early_list, 2 * kBlock, &early_classes));
    const char* inputs[] = {late.c_str(), early.c_str()};
    const std::string told[] = {late, early};
    const std::uint64_t classes[] = {late_classes, early_classes};
    const std::pair<zentrok::Combination, SetOperation> modes[] = {
        {zentrok::Combination::merge, SetOperation::merge},
        {zentrok::Combination::intersect, SetOperation::intersect},
        {zentrok::Combination::subtract, SetOperation::subtract}};
    for (const auto& [mode, how] : modes) {
        // The position engine's verdict, over fresh readers.
        Input first(test_support::read_file(late));
        Input second(test_support::read_file(early));
        zentrok::ReaderSource sources[] = {zentrok::ReaderSource(&*first.reader),
                                           zentrok::ReaderSource(&*second.reader)};
        zentrok::PositionSource* positions[] = {&sources[0], &sources[1]};
        const Combined verdict = zentrok::count_combined(how, positions, 2);
        ASSERT_LT(verdict.input, 2u);
        if (how == SetOperation::merge) {
            EXPECT_EQ(verdict.input, 1u);
        }
        test_support::StdoutCapture capture;
        zentrok::combine_files(mode, inputs, 2, out.c_str());
        const std::string console = capture.take();
        const std::string expected = "\"" + told[verdict.input] + "\": The compact code stream is damaged after its " +
                                     std::to_string(classes[verdict.input]) + " classes.\n";
        EXPECT_NE(console.find(expected), std::string::npos) << console;
        EXPECT_FALSE(test_support::file_exists(out));
    }
}

}  // namespace
