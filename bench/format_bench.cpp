// MD5 and the chunk digest pass, with md5sum over the same file as the yardstick.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "format/chunk_digest.h"

using namespace zentrok;

namespace {

constexpr std::size_t kFileSize = std::size_t{256} << 20;

// A 256 MiB file of random bytes in /tmp, written on first use and removed at exit.
class BenchFile {
  public:
    BenchFile() : path_("/tmp/zentrok-format-bench-" + std::to_string(std::random_device{}())) {
        // fclose is the deleter, so the file is closed when the constructor returns, before a
        // benchmark opens it by name.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path_.c_str(), "wb"),
                                                             std::fclose);
        // A failed open leaves ok_ false, and the benchmarks that need the file then skip with an
        // error.
        if (!file) return;
        std::mt19937_64 random(42);
        // 2^17 words of 8 bytes make a 1 MiB piece, so 256 passes write exactly kFileSize. The
        // size must stay a multiple of the piece, or the file would be longer than the byte counts
        // reported for it.
        std::vector<std::uint64_t> piece(1 << 17);
        for (std::size_t done = 0; done < kFileSize; done += piece.size() * 8) {
            for (auto& word : piece) word = random();
            std::fwrite(piece.data(), 8, piece.size(), file.get());
        }
        ok_ = std::fflush(file.get()) == 0;
    }
    ~BenchFile() { std::remove(path_.c_str()); }
    // A copy would remove the same path a second time, possibly while the other object still needs
    // it.
    BenchFile(const BenchFile&) = delete;
    BenchFile& operator=(const BenchFile&) = delete;

    const std::string& path() const { return path_; }
    bool ok() const { return ok_; }

  private:
    std::string path_;
    bool ok_ = false;
};

BenchFile& bench_file() {
    // Built on the first call, so a run filtered to BM_Md5Buffer writes no file; later callers
    // share the same one.
    static BenchFile file;
    return file;
}

// md5sum's rate in this run, for the ratio of the digest pass.
double md5sum_bytes_per_second = 0;

void BM_Md5Buffer(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    // MD5 padding takes 9 to 72 bytes (72 when n % 64 is 56), so there is room for it behind the
    // message at any n. The rate below counts only the n bytes.
    std::vector<std::uint8_t> buffer(n + 72, 0x5A);
    std::uint8_t digest[16];
    for (auto _ : state) {
        md5_buffer(buffer.data(), static_cast<std::int32_t>(n), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
// Once padded, 64 bytes fill two MD5 blocks and 4096 fill 65, so the smallest size shows the cost
// of padding most.
BENCHMARK(BM_Md5Buffer)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_Md5sumFile(benchmark::State& state) {
    BenchFile& file = bench_file();
    if (!file.ok()) {
        state.SkipWithError("cannot write the file in /tmp");
        return;
    }
    // The time taken includes starting the shell and md5sum, a small share at 256 MiB.
    const std::string command = "/usr/bin/md5sum " + file.path() + " > /dev/null";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("md5sum failed");
            // Leaves before the rate is stored, so a failed run sets no yardstick.
            return;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
    // Total bytes over total seconds: 5 iterations in 2 s would give 1280 MiB / 2 s = 640 MiB/s.
    md5sum_bytes_per_second =
        static_cast<double>(kFileSize) * static_cast<double>(state.iterations()) / seconds;
}
// Must stay registered ahead of BM_ChunkDigestFile, which reads the rate stored here; benchmarks
// run in order of registration.
BENCHMARK(BM_Md5sumFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ChunkDigestFile(benchmark::State& state) {
    BenchFile& file = bench_file();
    if (!file.ok()) {
        state.SkipWithError("cannot write the file in /tmp");
        return;
    }
    // Allocated once outside the loop, so no iteration pays for it.
    std::unique_ptr<std::uint8_t[]> work(new std::uint8_t[kWorkBufferSize]);
    ChunkDigest digest;
    double seconds = 0;
    for (auto _ : state) {
        // Started before the open, as md5sum's time includes its own. The close comes after the
        // time is taken, when stream leaves scope.
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(
            std::fopen(file.path().c_str(), "rb"), std::fclose);
        if (!stream || compute_chunk_digest(stream.get(), work.get(), &digest) != Status::ok) {
            state.SkipWithError("digest pass failed");
            return;
        }
        benchmark::DoNotOptimize(digest);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
    const double rate =
        static_cast<double>(kFileSize) * static_cast<double>(state.iterations()) / seconds;
    // The rate is still 0 when md5sum was filtered out or failed, and then no ratio is given.
    // Above 1 the digest pass is the faster.
    if (md5sum_bytes_per_second > 0) state.counters["vs_md5sum"] = rate / md5sum_bytes_per_second;
}
BENCHMARK(BM_ChunkDigestFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor of the digest pass: the same file only read, a chunk at a time.
void BM_ChunkDigestFloorRead(benchmark::State& state) {
    BenchFile& file = bench_file();
    if (!file.ok()) {
        state.SkipWithError("cannot write the file in /tmp");
        return;
    }
    std::unique_ptr<std::uint8_t[]> work(new std::uint8_t[kChunkSize]);
    for (auto _ : state) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(
            std::fopen(file.path().c_str(), "rb"), std::fclose);
        if (!stream) {
            state.SkipWithError("cannot open the file");
            return;
        }
        // The short or empty read at the end of the file stops the loop, but its bytes have been
        // read too, so the whole file counts.
        while (std::fread(work.get(), 1, kChunkSize, stream.get()) == kChunkSize) {
            benchmark::DoNotOptimize(work.get());
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFileSize));
}
// Without manual time the library's timer covers the whole loop body, open and close included.
BENCHMARK(BM_ChunkDigestFloorRead)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
