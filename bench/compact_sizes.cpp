// The compact code stream against the standard form and the order-0 entropy: for each
// packed file (standard form) given, the classes it holds, the bytes of both code
// streams, the entropy of the stored positions over the span from the first to the last,
// and the rates of the compact encoder and of both decoders, best of a few runs.
//
//   compact_sizes FILE.ztk...
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <zentrok/packed_file.h>

#include "format/compact_code.h"
#include "tests/code_streams.h"

using namespace zentrok;

namespace {

// The best of the runs is kept, as interruptions can only make a run longer.
constexpr int kRuns = 5;
constexpr std::size_t kBatch = 4096;

// Drops the bytes and keeps their number, so timing the encoder with it leaves out the cost of
// storing the stream.
class CountingSink final : public CodeSink {
public:
    Status put(const std::uint8_t*, std::size_t size) override {
        bytes += size;
        return Status::ok;
    }
    std::uint64_t bytes = 0;
};

template <typename Run>
double best_seconds(Run&& run) {
    // Starts above any real duration, so the first run always replaces it. run is called kRuns
    // times and must do its whole work afresh each time.
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        best = std::min(best, took.count());
    }
    return best;
}

// Bits of N positions of which K are stored, at the order-0 entropy of their density.
double entropy_bits(double n, double k) {
    // At these ends the logarithm of 0 would turn the result into NaN, while a list with no
    // position or every position stored carries no information. In between, n = 1000 gives 1000
    // bits for k = 500 and about 469 for k = 100.
    if (k <= 0 || k >= n) return 0;
    const double p = k / n;
    return n * -(p * std::log2(p) + (1 - p) * std::log2(1 - p));
}

// Decodes the file into memory, then encodes and decodes those positions in the compact form and
// prints the comparison. Returns false if the file cannot be opened or fails its check, if the
// encoder fails, or if the decoded positions differ. The file is a plain pointer, so each early
// return before the fclose below has to close it.
bool measure(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "compact_sizes: cannot open %s\n", path);
        return false;
    }
    std::vector<std::uint64_t> positions;
    std::uint64_t standard_bytes = 0;
    double standard_seconds = 1e30;
    {
        PackedReader reader(file);
        if (reader.check() != Status::ok) {
            std::fprintf(stderr, "compact_sizes: %s is no sound packed file\n", path);
            std::fclose(file);
            return false;
        }
        standard_bytes = reader.code_bytes();
        std::uint64_t batch[kBatch];
        // The clock starts after the check, so only decoding is timed. This first run also pays
        // for growing the vector, which is why the runs below, which only sum, are needed for a
        // fair best.
        const auto begin = std::chrono::steady_clock::now();
        for (std::size_t n; (n = reader.next(batch, kBatch)) > 0;) {
            positions.insert(positions.end(), batch, batch + n);
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        standard_seconds = took.count();
    }
    // The standard decoder once more, timed without collecting.
    for (int i = 1; i < kRuns; ++i) {
        std::rewind(file);
        PackedReader reader(file);
        // A failure here only ends the repeats; the best time so far stands.
        if (reader.check() != Status::ok) break;
        std::uint64_t batch[kBatch];
        std::uint64_t sum = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (std::size_t n; (n = reader.next(batch, kBatch)) > 0;) sum += batch[n - 1];
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        standard_seconds = std::min(standard_seconds, took.count());
        // Using the sum keeps the compiler from dropping the loop. It equals 1 only in a case such
        // as a file holding just position 1, and then a single space is printed.
        if (sum == 1) std::printf(" ");
    }
    // From here on everything works from the positions in memory.
    std::fclose(file);

    code_streams::MemorySink stream;
    {
        CompactEncoder encoder(&stream);
        if (encoder.start() != Status::ok ||
            encoder.put(positions.data(), positions.size()) != Status::ok ||
            encoder.finish() != Status::ok) {
            std::fprintf(stderr, "compact_sizes: the encoder failed on %s\n", path);
            return false;
        }
    }
    // The statuses are ignored because the same positions have just been encoded without error
    // above; only the sink differs.
    const double encode_seconds = best_seconds([&] {
        CountingSink sink;
        CompactEncoder encoder(&sink);
        (void)encoder.start();
        (void)encoder.put(positions.data(), positions.size());
        (void)encoder.finish();
    });
    // Shared by all the timed runs: once one of them differs it stays false.
    bool same = true;
    const double decode_seconds = best_seconds([&] {
        CompactDecoder decoder(stream.out.data(), stream.out.size());
        std::uint64_t batch[kBatch];
        std::size_t at = 0;
        for (std::size_t n; (n = decoder.next(batch, kBatch)) > 0; at += n) {
            // Compares only the last position of each batch, to keep the check out of the timing;
            // the total is tested after the loop. The bound is tested first, so a decoder that
            // yields too many positions never causes a read past the end of the vector.
            same = same && at + n <= positions.size() && batch[n - 1] == positions[at + n - 1];
        }
        same = same && at == positions.size() && decoder.end_status() == Status::ok;
    });

    const double k = static_cast<double>(positions.size());
    // Both ends count: positions 5 to 9 span 9 - 5 + 1 = 5. An empty list is set apart because
    // front and back need an element.
    const double span =
        positions.empty() ? 0 : static_cast<double>(positions.back() - positions.front() + 1);
    const double entropy = entropy_bits(span, k) / 8;
    const auto compact_bytes = static_cast<double>(stream.out.size());
    // Turns seconds for the whole list into ns a class: for 2,000,000 classes it is 500, so 0.01 s
    // prints as 5.00. An empty list gives 0 instead of dividing by zero.
    const double per_class = k > 0 ? 1e9 / k : 0;
    std::printf("%s\n  classes %zu, span %.0f positions (density %.4f)\n", path, positions.size(),
                span, span > 0 ? k / span : 0);
    // The signed figure is the bytes spent beyond the entropy. That entropy treats the positions
    // as independent, so a minus sign is possible where the list has structure. When the entropy
    // is 0, the ratio is printed as 0.
    std::printf("  standard %" PRIu64 " B, compact %zu B (%.4fx the standard), entropy %.0f B "
                "(compact %.4fx it, %+.0f B)\n",
                standard_bytes, stream.out.size(), compact_bytes / static_cast<double>(standard_bytes),
                entropy, entropy > 0 ? compact_bytes / entropy : 0, compact_bytes - entropy);
    std::printf("  ns a class: compact encode %.2f, compact decode %.2f, standard decode %.2f%s\n",
                encode_seconds * per_class, decode_seconds * per_class,
                standard_seconds * per_class, same ? "" : "  DECODE DIFFERS");
    return same;
}

}  // namespace

// Exits with 2 when no file is given, 1 when at least one file failed, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: compact_sizes FILE.ztk...\n");
        return 2;
    }
    bool ok = true;
    // measure stands before && ok so that it runs for each file even after one has failed; the
    // other way round, the first failure would skip the rest.
    for (int i = 1; i < argc; ++i) ok = measure(argv[i]) && ok;
    return ok ? 0 : 1;
}
