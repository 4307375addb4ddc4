// The engines of modes m, i, x, l and q over positions held in memory: every class up to
// 11 digits (a position each, 1 up to the last of 11 digits), split into 2 or 64 inputs
// by ranges or by interleaving. The combinations are timed counted and written through a
// packed-file writer whose bytes are dropped, so that the figures of 64 inputs stand
// against those of 2 holding the same classes. The tally and the membership of 1,000
// positions are timed over one source of the same classes.
#include <benchmark/benchmark.h>

#include <zentrok/combine.h>
#include <zentrok/inspect.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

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

}  // namespace

BENCHMARK(BM_Combine)->Apply(combine_args);
BENCHMARK(BM_TallyClasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchPositions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
