// Each step of mode d beside its floor: the decoding of the codes (a memset of the
// positions it hands out), the walk and the lines (a memcpy of the same text), the
// engine's whole loop into a file, and a whole unpack, with zstd -d writing the same text
// as the yardstick and dd writing as many bytes, synced or not, as the floor.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "expand/line_writer.h"
#include "expand/unpack.h"
#include "format/chunk_digest.h"
#include "format/packed_file.h"
#include "seed/seed_record.h"
#include "seed/seed_walk.h"

using namespace zentrok;

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the driver with its console messages sent to /dev/null.
void quiet_expand(const std::string& in, const std::string& out) {
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    expand_list(in.c_str(), out.c_str());
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
}

// The packed files: gaps drawn from low..high.
struct Case {
    std::int64_t classes;
    std::uint32_t low;
    std::uint32_t high;
};
constexpr Case kCases[] = {
    // 5M classes, numbers of about 14 digits at the end: one carry or more a line.
    {5'000'000, 3, 20},
    // The shape of the candidate classes up to 10 digits: 1.7M classes that end at ten
    // digits, nearly half of all seeds stored.
    {1'716'966, 0, 2},
};
constexpr int kCaseCount = sizeof kCases / sizeof kCases[0];

// A packed file of the case, the text it unpacks to, and that text packed by zstd -3;
// all in /tmp, made on first use and removed at exit.
class BenchFiles {
  public:
    explicit BenchFiles(const Case& c)
        : stem_("/tmp/zentrok-expand-bench-" + std::to_string(std::random_device{}())) {
        std::string codes;
        std::mt19937 random(42);
        std::uniform_int_distribution<std::uint32_t> gap(c.low, c.high);
        for (std::int64_t i = 0; i < c.classes; ++i) {
            std::uint8_t code[kMaxGapCodeSize];
            codes.append(reinterpret_cast<const char*>(code), encode_gap(gap(random), code));
        }
        File file(std::fopen(packed().c_str(), "wb+"), std::fclose);
        if (!file) return;
        std::fwrite(codes.data(), 1, codes.size(), file.get());
        std::rewind(file.get());
        work_.reset(new std::uint8_t[kWorkBufferSize]);
        ChunkDigest digest;
        if (compute_chunk_digest(file.get(), work_.get(), &digest) != Status::ok) return;
        InfoBlock info;
        build_info_block(&info, static_cast<std::int32_t>(c.classes), packed().c_str(), &digest);
        file.reset(std::fopen(packed().c_str(), "wb"));
        std::fwrite(info.bytes, 1, sizeof info.bytes, file.get());
        std::fwrite(codes.data(), 1, codes.size(), file.get());
        if (std::fclose(file.release()) != 0) return;

        quiet_expand(packed(), text());
        File check(std::fopen(text().c_str(), "rb"), std::fclose);
        if (!check || std::fseek(check.get(), 0, SEEK_END) != 0) return;
        text_size_ = std::ftell(check.get());
        const std::string zstd = "zstd -q -f -3 '" + text() + "' -o '" + zstd_file() + "'";
        ok_ = text_size_ > 0 && std::system(zstd.c_str()) == 0;
    }
    ~BenchFiles() {
        for (const std::string& path : {packed(), text(), zstd_file(), unpacked()}) {
            std::remove(path.c_str());
        }
    }
    BenchFiles(const BenchFiles&) = delete;
    BenchFiles& operator=(const BenchFiles&) = delete;

    std::string packed() const { return stem_ + ".ztk"; }
    std::string text() const { return stem_ + ".txt"; }
    std::string zstd_file() const { return stem_ + ".txt.zst"; }
    std::string unpacked() const { return stem_ + ".out"; }
    std::uint8_t* work() const { return work_.get(); }
    std::int64_t text_size() const { return text_size_; }
    bool ok() const { return ok_; }

  private:
    std::string stem_;
    std::unique_ptr<std::uint8_t[]> work_;
    std::int64_t text_size_ = 0;
    bool ok_ = false;
};

BenchFiles& bench_files(int which) {
    static std::unique_ptr<BenchFiles> files[kCaseCount];
    if (!files[which]) files[which] = std::make_unique<BenchFiles>(kCases[which]);
    return *files[which];
}

// Gaps of 0..2 or 3..20 seeds passed, drawn once.
std::vector<std::uint32_t> gaps_of(const benchmark::State& state) {
    std::mt19937 random(42);
    std::uniform_int_distribution<std::uint32_t> gap(static_cast<std::uint32_t>(state.range(0)),
                                                     static_cast<std::uint32_t>(state.range(1)));
    std::vector<std::uint32_t> gaps(4096);
    for (auto& g : gaps) g = gap(random);
    return gaps;
}

// A seed of 10 digits for the dense gaps, of 14 for the sparse ones.
SeedRecord walk_start(const benchmark::State& state) {
    SeedRecord seed;
    set_zero_seed(&seed);
    advance_seed(&seed, state.range(0) == 0 ? 2'000'000 : 60'000'000);
    return seed;
}

// The walk alone (as mode d walks: the steps within byte 0 at once), then the walk and
// the lines: the line maker's share is the difference.
void BM_Walk(benchmark::State& state) {
    const std::vector<std::uint32_t> gaps = gaps_of(state);
    SeedRecord seed = walk_start(state);
    for (auto _ : state) {
        for (const std::uint32_t g : gaps) {
            walk_seed(&seed, std::uint64_t{g} + 1);
            benchmark::DoNotOptimize(seed);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(gaps.size()));
}
BENCHMARK(BM_Walk)->Args({0, 2})->Args({3, 20});

void BM_WalkAndLines(benchmark::State& state) {
    const std::vector<std::uint32_t> gaps = gaps_of(state);
    SeedRecord seed = walk_start(state);
    SeedLine line;
    clear_seed_line(&line);
    std::vector<char> out(gaps.size() * kMaxLineSize);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::size_t used = 0;
        for (const std::uint32_t g : gaps) {
            walk_seed(&seed, std::uint64_t{g} + 1);
            used += write_seed_line(&line, &seed, out.data() + used);
        }
        bytes += static_cast<std::int64_t>(used);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(gaps.size()));
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WalkAndLines)->Args({0, 2})->Args({3, 20});

// The floor of the lines: their bytes copied, 33 a line, into the same room.
void BM_LinesFloor(benchmark::State& state) {
    constexpr std::size_t kLines = 4096;
    constexpr std::size_t kLine = kLineColumns + kLineEndSize;
    const std::vector<char> text(kLines * kLine, '7');
    std::vector<char> out(kLines * kMaxLineSize);
    for (auto _ : state) {
        for (std::size_t i = 0; i < kLines; ++i) {
            std::memcpy(out.data() + i * kLine, text.data() + i * kLine, kLine);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLines * kLine));
}
BENCHMARK(BM_LinesFloor);

// Times `step(reader)` on a reader of the case's packed file whose codes check() has
// already read and hashed: the decoding alone, not the digest pass.
template <typename Step>
void time_checked_reader(benchmark::State& state, Step step) {
    const int which = static_cast<int>(state.range(0));
    const BenchFiles& files = bench_files(which);
    if (!files.ok()) {
        state.SkipWithError("cannot make the files in /tmp (is zstd installed?)");
        return;
    }
    for (auto _ : state) {
        File input(std::fopen(files.packed().c_str(), "rb"), std::fclose);
        if (!input) {
            state.SkipWithError("cannot open the packed file");
            return;
        }
        PackedReader reader(input.get());
        if (reader.check() != Status::ok) {
            state.SkipWithError("cannot read the packed file");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        step(&reader);
        state.SetIterationTime(seconds_since(start));
    }
    state.SetItemsProcessed(state.iterations() * kCases[which].classes);
}

// The decoding: every position of the file handed out in batches of 4096, as mode d
// takes them.
void BM_DecodePositions(benchmark::State& state) {
    std::vector<std::uint64_t> batch(4096);
    time_checked_reader(state, [&batch](PackedReader* reader) {
        while (reader->next(batch.data(), batch.size()) != 0) benchmark::DoNotOptimize(batch.data());
    });
}
BENCHMARK(BM_DecodePositions)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Its floor: as many positions stored into the same batch, with no code read.
void BM_DecodeFloor(benchmark::State& state) {
    const std::int64_t classes = kCases[state.range(0)].classes;
    std::vector<std::uint64_t> batch(4096);
    for (auto _ : state) {
        for (std::int64_t left = classes; left > 0; left -= 4096) {
            const std::size_t count = left < 4096 ? static_cast<std::size_t>(left) : 4096;
            std::memset(batch.data(), static_cast<int>(left), count * sizeof batch[0]);
            benchmark::DoNotOptimize(batch.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * classes);
}
BENCHMARK(BM_DecodeFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The engine's whole loop (decoding, walk, lines, the writer's pieces) into /dev/null:
// the program's own work in mode d, without the digest pass and the file system.
void BM_UnpackPositions(benchmark::State& state) {
    File null(std::fopen("/dev/null", "wb"), std::fclose);
    time_checked_reader(state, [&null, &state](PackedReader* reader) {
        std::int64_t lines = 0;
        if (unpack_positions(reader, null.get(), &lines) != Status::ok) {
            state.SkipWithError("the unpacking failed");
        }
    });
}
BENCHMARK(BM_UnpackPositions)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double zstd_seconds[kCaseCount] = {};

// Times `command` through the shell, once an iteration; returns the mean seconds.
double run_command(benchmark::State& state, const std::string& command) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return 0;
        }
        const double elapsed = seconds_since(start);
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    return seconds / static_cast<double>(state.iterations());
}

// Items are lines. A time of 0 (zstd's own) gives no ratio.
void report(benchmark::State& state, const BenchFiles& files, double seconds) {
    const int which = static_cast<int>(state.range(0));
    state.SetItemsProcessed(state.iterations() * kCases[which].classes);
    state.SetBytesProcessed(state.iterations() * files.text_size());
    if (zstd_seconds[which] > 0 && seconds > 0) {
        state.counters["time_vs_zstd_d"] = seconds / zstd_seconds[which];
    }
}

// The yardstick: zstd -d writing the same text to a file.
void BM_ZstdDecompressToFile(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const BenchFiles& files = bench_files(which);
    if (!files.ok()) {
        state.SkipWithError("cannot make the files in /tmp (is zstd installed?)");
        return;
    }
    zstd_seconds[which] = run_command(
        state, "zstd -q -d -f -c '" + files.zstd_file() + "' > '" + files.unpacked() + "'");
    report(state, files, 0);
}
BENCHMARK(BM_ZstdDecompressToFile)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// dd writing as many bytes as the list in 1 MiB blocks, with `flags` besides.
void write_floor(benchmark::State& state, const char* flags) {
    const BenchFiles& files = bench_files(static_cast<int>(state.range(0)));
    if (!files.ok()) {
        state.SkipWithError("cannot make the files in /tmp (is zstd installed?)");
        return;
    }
    const double seconds = run_command(
        state, "dd if=/dev/zero of='" + files.unpacked() + "' bs=1M count=" +
                   std::to_string(files.text_size()) + " iflag=count_bytes " + flags + "status=none");
    report(state, files, seconds);
}

// The write floor.
void BM_WriteFloor(benchmark::State& state) { write_floor(state, ""); }
BENCHMARK(BM_WriteFloor)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor of mode d, which syncs its list: the same write, synced, over an existing file.
void BM_SyncedWriteFloor(benchmark::State& state) { write_floor(state, "conv=fsync "); }
BENCHMARK(BM_SyncedWriteFloor)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The whole of mode d: digest pass, walk, lines, writes.
void BM_ExpandFile(benchmark::State& state) {
    const BenchFiles& files = bench_files(static_cast<int>(state.range(0)));
    if (!files.ok()) {
        state.SkipWithError("cannot make the files in /tmp (is zstd installed?)");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        quiet_expand(files.packed(), files.unpacked());
        const double elapsed = seconds_since(start);
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    report(state, files, seconds / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ExpandFile)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
