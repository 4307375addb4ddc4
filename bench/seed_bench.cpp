/*
 * Times the steps of packing from the bottom up: the arithmetic on one seed, then whole passes
 * over one shared list of ten-digit numbers, then plain reads, copies and fills of as many bytes
 * to set beside them. The passes that parse the list rewind its file and attach a fresh reader in
 * each round, and end in a sum or in figures that the compiler has to keep. Lines and bytes are
 * counted after the loop, as one pass a round.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include <zentrok/list_reader.h>

#include "compress/list_scan.h"
#include "compress/position_store.h"

#include "seed/packed_number.h"
#include "seed/seed_record.h"

using namespace zentrok;

// A long walk, as packing and unpacking do it: mostly the byte-0 step, now and then a carry.
static void BM_NextSeedWalk(benchmark::State& state) {
    SeedRecord seed;
    set_zero_seed(&seed);
    advance_seed(&seed, 100'000'000);  // ten-digit seeds
    for (auto _ : state) {
        // The seed is not reset between rounds, so the walk goes on from where the last round
        // stopped. The 1 << 20 steps here and the shift by 20 in the item count have to change
        // together.
        for (int i = 0; i < 1 << 20; ++i) next_seed(&seed);
        benchmark::DoNotOptimize(seed);
    }
    state.SetItemsProcessed(state.iterations() << 20);
}
BENCHMARK(BM_NextSeedWalk);

static void BM_AdvanceSeed(benchmark::State& state) {
    SeedRecord seed;
    set_zero_seed(&seed);
    std::uint64_t steps = 0x7FFFFFFF;
    for (auto _ : state) {
        advance_seed(&seed, steps);
        // Flips the step count between two values, 2,147,483,647 and 2,147,409,082, so that the
        // jump is not a constant the compiler could fold. The seed moves on from call to call.
        steps ^= 0x12345;
        benchmark::DoNotOptimize(seed);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AdvanceSeed);

static void BM_SeedPosition(benchmark::State& state) {
    SeedRecord seed;
    set_zero_seed(&seed);
    advance_seed(&seed, 123'456'789'012ULL);
    std::uint64_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(seed_position(&seed, &position));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SeedPosition);

// A list of ten-digit numbers, 100 MB, in /tmp (so in the page cache while it is read),
// written on first use and removed at exit.
class TenDigitList {
  public:
    TenDigitList() : file_(std::fopen(kPath, "w+b")) {
        if (file_ == nullptr) return;
        std::mt19937_64 random(1);
        std::string text;
        // A batch is 10,000 lines of 11 bytes, 110,000 bytes, and the size is looked at only
        // between batches: the loop ends after 910 of them, at 100,100,000 bytes and 9,100,000
        // lines.
        while (bytes_ < 100'000'000) {
            text.clear();
            for (int i = 0; i < 10000; ++i) {
                // The sum lies between 1,000,000,000 and 9,999,999,999, so every number has ten
                // digits. With the generator's fixed seed, each run writes the same list.
                text += std::to_string(1'000'000'000 + random() % 9'000'000'000) + "\n";
            }
            std::fwrite(text.data(), 1, text.size(), file_);
            bytes_ += text.size();
            lines_ += 10000;
        }
        std::fflush(file_);
    }
    ~TenDigitList() {
        if (file_ == nullptr) return;
        std::fclose(file_);
        std::remove(kPath);
    }
    // The destructor closes the file and removes the path; a copy would do both a second time.
    TenDigitList(const TenDigitList&) = delete;
    TenDigitList& operator=(const TenDigitList&) = delete;

    // The list from its start, or null when it could not be written.
    std::FILE* rewound() {
        // Besides going back to the start, rewind clears the end-of-file mark that the round
        // before left on the stream.
        if (file_ != nullptr) std::rewind(file_);
        return file_;
    }
    std::int64_t bytes() const { return static_cast<std::int64_t>(bytes_); }
    std::int64_t lines() const { return static_cast<std::int64_t>(lines_); }

  private:
    static constexpr const char* kPath = "/tmp/zentrok-bench-list.txt";
    std::FILE* file_;
    std::size_t bytes_ = 0;
    std::size_t lines_ = 0;
};

TenDigitList& ten_digit_list() {
    // Built by the first benchmark that calls this, ahead of its timed loop, and shared by the
    // later ones.
    static TenDigitList list;
    return list;
}

void count_list(benchmark::State& state, const TenDigitList& list) {
    // Holds for benchmarks that go over the list once a round. The iteration count is complete
    // only after the loop, so this is called last.
    state.SetBytesProcessed(state.iterations() * list.bytes());
    state.SetItemsProcessed(state.iterations() * list.lines());
}

// The general path of the reader on every line: each line's digits found, then ranked.
static void BM_ReadPositions(benchmark::State& state) {
    TenDigitList& list = ten_digit_list();
    auto buffer = std::make_unique<unsigned char[]>(kListBufferSize);
    for (auto _ : state) {
        std::FILE* file = list.rewound();
        if (file == nullptr) {
            state.SkipWithError("cannot create the list");
            return;
        }
        ListStream stream;
        list_attach(&stream, file, buffer.get(), kListBufferSize);
        DigitRun run;
        std::uint64_t sum = 0;
        while (read_digit_run(&stream, &run)) {
            std::uint64_t position = 0;
            position_of_digits(run.digits, run.count, &position);
            sum += position;
        }
        benchmark::DoNotOptimize(sum);
    }
    count_list(state, list);
}
BENCHMARK(BM_ReadPositions)->Unit(benchmark::kMillisecond);

// The rank step of the packer's pass: plain lines ranked straight from the buffer, the
// others (here only the first of each buffer) by the general path.
static void BM_RankPlainLines(benchmark::State& state) {
    TenDigitList& list = ten_digit_list();
    auto buffer = std::make_unique<unsigned char[]>(kListBufferSize);
    std::uint64_t positions[256];
    for (auto _ : state) {
        std::FILE* file = list.rewound();
        if (file == nullptr) {
            state.SkipWithError("cannot create the list");
            return;
        }
        ListStream stream;
        list_attach(&stream, file, buffer.get(), kListBufferSize);
        std::uint64_t sum = 0;
        for (;;) {
            const std::size_t count = read_plain_positions(&stream, positions, 256);
            for (std::size_t i = 0; i < count; ++i) sum += positions[i];
            // A full array means that more plain lines may follow, so the next batch is asked for
            // at once. A short count, say 100, means the call stopped early: one line then goes
            // through the general path before plain ranking resumes. At the end of the list that
            // path finds no line either, and the round is over.
            if (count == 256) continue;
            DigitRun run;
            if (!read_digit_run(&stream, &run)) break;
            std::uint64_t position = 0;
            position_of_digits(run.digits, run.count, &position);
            sum += position;
        }
        benchmark::DoNotOptimize(sum);
    }
    count_list(state, list);
}
BENCHMARK(BM_RankPlainLines)->Unit(benchmark::kMillisecond);

// The packer's pass over the list: every line read, ranked and stored.
static void BM_ScanList(benchmark::State& state) {
    TenDigitList& list = ten_digit_list();
    auto buffer = std::make_unique<unsigned char[]>(kListBufferSize);
    // An opener that gives no file, so the entries have to fit the store's default budget. The
    // return type is spelled out because a bare nullptr would be deduced as std::nullptr_t.
    const ScratchOpener no_scratch{[](void*) -> std::FILE* { return nullptr; },
                                   [](void*, std::FILE*) {}, nullptr};
    for (auto _ : state) {
        std::FILE* file = list.rewound();
        if (file == nullptr) {
            state.SkipWithError("cannot create the list");
            return;
        }
        ListStream stream;
        list_attach(&stream, file, buffer.get(), kListBufferSize);
        // A new store for each round: making and releasing it is part of the time measured.
        PositionStore store(kDefaultStoreBudget, no_scratch);
        ListFigures figures;
        if (scan_list(&stream, &store, &figures) != Status::ok) {
            state.SkipWithError("the scan failed");
            return;
        }
        benchmark::DoNotOptimize(figures);
    }
    count_list(state, list);
}
BENCHMARK(BM_ScanList)->Unit(benchmark::kMillisecond);

// The floors of the scan: the list only read through the same buffer, and its bytes
// copied and set once more after that.
static void BM_ScanFloorRead(benchmark::State& state) {
    TenDigitList& list = ten_digit_list();
    auto buffer = std::make_unique<unsigned char[]>(kListBufferSize);
    for (auto _ : state) {
        std::FILE* file = list.rewound();
        if (file == nullptr) {
            state.SkipWithError("cannot create the list");
            return;
        }
        // The first short read ends the round, with the last partial buffer already read. A size
        // that is an exact multiple of the buffer takes one more call, which returns 0.
        while (std::fread(buffer.get(), 1, kListBufferSize, file) == kListBufferSize) {
            benchmark::DoNotOptimize(buffer.get());
        }
    }
    count_list(state, list);
}
BENCHMARK(BM_ScanFloorRead)->Unit(benchmark::kMillisecond);

static void BM_ScanFloorMemcpy(benchmark::State& state) {
    TenDigitList& list = ten_digit_list();
    const auto size = static_cast<std::size_t>(list.bytes());
    auto from = std::make_unique<unsigned char[]>(size);
    auto to = std::make_unique<unsigned char[]>(size);
    // Both arrays are written in full before the loop, so that no round pays for the first touch
    // of their pages.
    std::memset(from.get(), '7', size);
    std::memset(to.get(), 0, size);
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), size);
        benchmark::DoNotOptimize(to.get());
        // Makes the compiler assume that the copied bytes are read, so it cannot drop the copy.
        benchmark::ClobberMemory();
    }
    count_list(state, list);
}
BENCHMARK(BM_ScanFloorMemcpy)->Unit(benchmark::kMillisecond);

static void BM_ScanFloorMemset(benchmark::State& state) {
    TenDigitList& list = ten_digit_list();
    const auto size = static_cast<std::size_t>(list.bytes());
    auto to = std::make_unique<unsigned char[]>(size);
    unsigned char fill = 0;
    for (auto _ : state) {
        // A new value each round, wrapping from 255 to 0, so that no fill repeats the one before.
        std::memset(to.get(), ++fill, size);
        benchmark::DoNotOptimize(to.get());
        benchmark::ClobberMemory();
    }
    count_list(state, list);
}
BENCHMARK(BM_ScanFloorMemset)->Unit(benchmark::kMillisecond);
