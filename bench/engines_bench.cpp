// The engines of modes m, i, x, l and q over positions held in memory: every class up to
// 11 digits (a position each, 1 up to the last of 11 digits), split into 2 or 64 inputs
// by ranges or by interleaving. The combinations are timed counted and written through a
// packed-file writer whose bytes are dropped, so that the figures of 64 inputs stand
// against those of 2 holding the same classes. The tally and the membership of 1,000
// positions are timed over one source of the same classes. Then the same through packed
// files in temporary files, each input checked and decoded by its reader as the modes
// read them, so that decoding, which costs the same for 2 inputs and for 64, is in the
// figures.
#include <benchmark/benchmark.h>

#include <zentrok/combine.h>
#include <zentrok/query.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "format/reader_tuning.h"
#include "seed/class_members.h"

using namespace zentrok;

namespace {

using Positions = std::vector<std::uint64_t>;

const Positions& all_classes() {
    static const Positions positions = [] {
        Positions all;
        for (std::uint64_t p = 1; p < first_position(12); ++p) all.push_back(p);
        return all;
    }();
    return positions;
}

// The classes split into `count` inputs: consecutive ranges, or every count-th class.
const std::vector<Positions>& split(std::size_t count, bool interleaved) {
    static std::vector<Positions> made[2][65];
    std::vector<Positions>& inputs = made[interleaved][count];
    if (inputs.empty()) {
        const Positions& all = all_classes();
        inputs.resize(count);
        for (std::size_t i = 0; i < all.size(); ++i) {
            inputs[interleaved ? i % count : i * count / all.size()].push_back(all[i]);
        }
    }
    return inputs;
}

class DropSink final : public ByteSink {
public:
    Status write(const std::uint8_t*, std::size_t) override { return Status::ok; }
    Status rewrite_head(const std::uint8_t*, std::size_t) override { return Status::ok; }
};

// state.range(0): the inputs; (1): interleaved; (2): the operation; (3): written.
void BM_Combine(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<Positions>& inputs = split(count, state.range(1) != 0);
    const auto how = static_cast<SetOperation>(state.range(2));
    const bool written = state.range(3) != 0;
    std::uint64_t classes = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<ArraySource>> sources;
        std::vector<PositionSource*> pointers;
        for (const Positions& input : inputs) {
            sources.push_back(std::make_unique<ArraySource>(input.data(), input.size()));
            pointers.push_back(sources.back().get());
        }
        Combined result;
        if (written) {
            DropSink bytes;
            PackedWriter writer(&bytes, "bench.ztk");
            writer.start();
            WriterSink sink(&writer);
            result = combine_sources(how, pointers.data(), count, &sink);
            writer.finish();
        } else {
            result = count_combined(how, pointers.data(), count);
        }
        if (result.status != Status::ok) state.SkipWithError("the combination failed");
        classes = result.classes;
    }
    state.counters["classes"] = static_cast<double>(classes);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all_classes().size()));
}

void combine_args(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"inputs", "interleaved", "op", "written"});
    for (const int op : {0, 1, 2}) {
        for (const int written : {0, 1}) {
            for (const int interleaved : {0, 1}) {
                for (const int inputs : {2, 64}) bench->Args({inputs, interleaved, op, written});
            }
        }
    }
    bench->Unit(benchmark::kMillisecond);
}

void BM_TallyClasses(benchmark::State& state) {
    const Positions& all = all_classes();
    for (auto _ : state) {
        ArraySource source(all.data(), all.size());
        ClassTable table;
        benchmark::DoNotOptimize(tally_classes(&source, &table));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

// state.range(0): 0 for 1,000 positions among the classes, 1 for 1,000 past the last.
void BM_MatchPositions(benchmark::State& state) {
    const Positions& all = all_classes();
    std::mt19937_64 random(1000);
    Positions queries;
    for (int i = 0; i < 1000; ++i) {
        queries.push_back(state.range(0) == 0 ? 1 + random() % all.back() : all.back() + 1 + random() % 1000000);
    }
    std::unique_ptr<bool[]> stored(new bool[queries.size()]);
    for (auto _ : state) {
        ArraySource source(all.data(), all.size());
        std::uint64_t codes = 0;
        benchmark::DoNotOptimize(match_positions(&source, queries.data(), queries.size(), stored.get(), &codes));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using TempFile = std::unique_ptr<std::FILE, CloseFile>;

TempFile packed_file(const Positions& positions) {
    TempFile file(std::tmpfile());
    if (!file) return file;
    FileSink bytes(file.get());
    PackedWriter writer(&bytes, "bench.ztk");
    if (writer.start() != Status::ok || writer.put(positions.data(), positions.size()) != Status::ok ||
        writer.finish() != Status::ok || std::fflush(file.get()) != 0) {
        file.reset();
    }
    return file;
}

// The packed files of split(count, interleaved), made once.
const std::vector<TempFile>& packed_split(std::size_t count, bool interleaved) {
    static std::vector<TempFile> made[2][65];
    std::vector<TempFile>& files = made[interleaved][count];
    if (files.empty()) {
        for (const Positions& input : split(count, interleaved)) files.push_back(packed_file(input));
    }
    return files;
}

// state.range(0): the inputs; (1): interleaved; (2): the operation. Each input checked,
// then decoded again, as modes m, i and x read them; the output's bytes dropped.
void BM_CombineFiles(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<TempFile>& files = packed_split(count, state.range(1) != 0);
    const auto how = static_cast<SetOperation>(state.range(2));
    for (const TempFile& file : files) {
        if (!file) state.SkipWithError("the packed inputs could not be made");
    }
    for (auto _ : state) {
        std::vector<std::unique_ptr<PackedReader>> readers;
        std::vector<std::unique_ptr<ReaderSource>> sources;
        std::vector<PositionSource*> pointers;
        for (const TempFile& file : files) {
            std::rewind(file.get());
            readers.push_back(std::make_unique<PackedReader>(file.get()));
            ReaderTuning::hold_at_most(*readers.back(), 0);
            if (readers.back()->check() != Status::ok) state.SkipWithError("an input failed its check");
            sources.push_back(std::make_unique<ReaderSource>(readers.back().get()));
            pointers.push_back(sources.back().get());
        }
        DropSink bytes;
        PackedWriter writer(&bytes, "bench.ztk");
        writer.start();
        WriterSink sink(&writer);
        if (combine_sources(how, pointers.data(), count, &sink).status != Status::ok) {
            state.SkipWithError("the combination failed");
        }
        writer.finish();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all_classes().size()));
}

void combine_file_args(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"inputs", "interleaved", "op"});
    for (const int op : {0, 1, 2}) {
        for (const int interleaved : {0, 1}) {
            for (const int inputs : {2, 64}) bench->Args({inputs, interleaved, op});
        }
    }
    bench->Unit(benchmark::kMillisecond);
}

// The whole file of the classes read once, as modes l and q read it: state.range(0) 0
// tallies it, 1 matches 1,000 positions among its classes, 2 matches 1,000 past its last.
void BM_ReadFileOnce(benchmark::State& state) {
    const std::vector<TempFile>& files = packed_split(1, false);
    if (!files[0]) state.SkipWithError("the packed file could not be made");
    const Positions& all = all_classes();
    std::mt19937_64 random(1000);
    Positions queries;
    for (int i = 0; i < 1000; ++i) {
        queries.push_back(state.range(0) == 1 ? 1 + random() % all.back() : all.back() + 1 + random() % 1000000);
    }
    std::unique_ptr<bool[]> stored(new bool[queries.size()]);
    for (auto _ : state) {
        std::rewind(files[0].get());
        PackedReader reader(files[0].get());
        if (reader.check_while_reading() != Status::ok) state.SkipWithError("the file failed its check");
        ReaderSource source(&reader);
        Status ended = Status::ok;
        if (state.range(0) == 0) {
            ClassTable table;
            ended = tally_classes(&source, &table);
        } else {
            std::uint64_t codes = 0;
            ended = match_positions(&source, queries.data(), queries.size(), stored.get(), &codes);
        }
        if (ended != Status::ok) state.SkipWithError("the file did not end well");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

}  // namespace

BENCHMARK(BM_CombineFiles)->Apply(combine_file_args);
BENCHMARK(BM_ReadFileOnce)->ArgName("work")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Combine)->Apply(combine_args);
BENCHMARK(BM_TallyClasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchPositions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
