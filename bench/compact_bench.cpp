// Decoding and encoding the compact code stream against the standard form, on the same
// classes: random sets of positions at a few densities, built here, and the packed files
// (standard form) named in ZENTROK_COMPACT_FILES (colon-separated; by default the classes
// up to 10 and 11 digits that bench/compact_sizes.sh leaves in /tmp/zentrok-compact).
// Each benchmark reports ns a class; bench/compact_speed.sh prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <zentrok/packed_file.h>

#include "format/chunk_digest.h"
#include "format/compact_code.h"
#include "tests/code_streams.h"

using namespace zentrok;

namespace {

// Positions asked of a decoder in one call. Every decoding loop here uses the same batch, so the
// cost of a call is spread alike over both forms; the array takes 4096 * 8 bytes, 32 KiB of stack.
constexpr std::size_t kBatch = 4096;

// Feeds the compact decoder from a file it neither opens, rewinds nor closes: reading starts
// wherever the file stands, so the caller rewinds first and keeps the file open as long as the
// source.
class FileSource final : public CodeSource {
public:
    explicit FileSource(std::FILE* file) : file_(file) {}
    Status read(std::uint8_t* into, std::size_t room, std::size_t* got) override {
        *got = std::fread(into, 1, room, file_);
        // A short fread means either the end of the file or an error, and only ferror tells them
        // apart. The end is passed on as ok with *got below room.
        return std::ferror(file_) ? Status::read_failed : Status::ok;
    }

private:
    std::FILE* file_;
};

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// One list in both forms: its positions, its standard file, its compact stream (in memory
// and in a file).
struct Case {
    std::string name;
    std::vector<std::uint64_t> positions;
    // unique_ptr skips its deleter for a null pointer, so a Case whose files were not made yet, or
    // could not be made, is destroyed without calling fclose.
    File standard{nullptr, std::fclose};
    std::vector<std::uint8_t> compact;
    File compact_file{nullptr, std::fclose};
};

// Derives both forms from c->positions, which must be filled already. Returns false at the first
// step that fails, and the case must then not be run.
bool build_forms(Case* c) {
    c->standard.reset(std::tmpfile());
    c->compact_file.reset(std::tmpfile());
    if (!c->standard || !c->compact_file) return false;
    FileSink file_sink(c->standard.get());
    PackedWriter writer(&file_sink, "bench.ztk");
    // The steps depend on their order, and || stops at the first failure. The flush comes last so
    // that a failed write is seen here: the benchmarks rewind the file before reading, and rewind
    // clears the error mark without reporting it.
    if (writer.start() != Status::ok ||
        writer.put(c->positions.data(), c->positions.size()) != Status::ok ||
        writer.finish() != Status::ok || std::fflush(c->standard.get()) != 0) {
        return false;
    }
    code_streams::MemorySink sink;
    CompactEncoder encoder(&sink);
    if (encoder.start() != Status::ok ||
        encoder.put(c->positions.data(), c->positions.size()) != Status::ok ||
        encoder.finish() != Status::ok) {
        return false;
    }
    c->compact = std::move(sink.out);
    return std::fwrite(c->compact.data(), 1, c->compact.size(), c->compact_file.get()) ==
               c->compact.size() &&
           std::fflush(c->compact_file.get()) == 0;
}

// Positions 1 .. 2^24, each stored with probability percent / 100.
Case random_case(int percent) {
    // The density is also the seed of the generator, so a given percent yields the same list on
    // each run. Positions are tried in rising order, so the list is sorted and free of duplicates.
    Case c;
    c.name = "random" + std::to_string(percent);
    std::mt19937_64 random(static_cast<std::uint64_t>(percent));
    // The literal rounds to 2^64 as a double, so 50 gives a threshold of 2^63, which half of the
    // 64-bit draws fall below. percent must stay under 100: at 100 the product would be 2^64,
    // which does not fit the integer.
    const std::uint64_t threshold =
        static_cast<std::uint64_t>(percent / 100.0 * 18446744073709551615.0);
    for (std::uint64_t p = 1; p <= (std::uint64_t{1} << 24); ++p) {
        if (random() < threshold) c.positions.push_back(p);
    }
    return c;
}

// Decodes the whole file into c->positions and names the case after it. On false the Case may be
// partly filled, so the caller drops it; the default files may therefore be absent without
// stopping the random cases.
bool file_case(const std::string& path, Case* c) {
    File file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    PackedReader reader(file.get());
    if (reader.check() != Status::ok) return false;
    std::uint64_t batch[kBatch];
    for (std::size_t n; (n = reader.next(batch, kBatch)) > 0;) {
        c->positions.insert(c->positions.end(), batch, batch + n);
    }
    // next returning 0 ends the loop whatever the cause; the status tells a full list from one cut
    // short.
    if (reader.end_status() != Status::ok) return false;
    const std::size_t slash = path.find_last_of('/');
    // Takes "classes10" from "/tmp/zentrok-compact/classes10.ztk"; a path without a slash is used
    // from its start. The size test below keeps a file called just ".ztk" from ending up with no
    // name.
    c->name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (c->name.size() > 4 && c->name.ends_with(".ztk")) c->name.resize(c->name.size() - 4);
    return true;
}

void per_class(benchmark::State& state, const Case& c) {
    // The library multiplies the value by the iterations, divides by the seconds and then inverts.
    // With 2,000,000 classes the value is 0.002; 10 iterations in 0.1 s make 0.002 * 10 / 0.1 =
    // 0.2, inverted 5 ns a class.
    state.counters["ns_a_class"] = benchmark::Counter(
        static_cast<double>(c.positions.size()) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Times decoding alone: the check runs while the clock is paused. A reader is used up by one pass,
// so each iteration rewinds the file and makes a new one.
void decode_standard(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        state.PauseTiming();
        std::rewind(c->standard.get());
        PackedReader reader(c->standard.get());
        const bool checked = reader.check() == Status::ok;
        state.ResumeTiming();
        std::uint64_t batch[kBatch];
        std::uint64_t sum = 0;
        // Adding only the last position of each batch makes the result depend on the decoding at
        // almost no cost per class. After a failed check, the test of checked keeps next from
        // being called.
        for (std::size_t n; checked && (n = reader.next(batch, kBatch)) > 0;) sum += batch[n - 1];
        benchmark::DoNotOptimize(sum);
        if (!checked || reader.codes() != c->positions.size()) state.SkipWithError("standard");
    }
    per_class(state, *c);
}

// Decodes from memory with nothing paused, so making the decoder and testing how it ended are in
// the figure. The count of codes is compared too, so a stream that stops early cannot pass as a
// fast one.
void decode_compact(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        CompactDecoder decoder(c->compact.data(), c->compact.size());
        std::uint64_t batch[kBatch];
        std::uint64_t sum = 0;
        for (std::size_t n; (n = decoder.next(batch, kBatch)) > 0;) sum += batch[n - 1];
        benchmark::DoNotOptimize(sum);
        if (decoder.end_status() != Status::ok || decoder.codes() != c->positions.size()) {
            state.SkipWithError("compact");
        }
    }
    per_class(state, *c);
}

// Same loop as decode_compact, but the rewind and the reads through FileSource are timed as well;
// the gap between the two figures is what reading from a file costs.
void decode_compact_file(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        std::rewind(c->compact_file.get());
        FileSource source(c->compact_file.get());
        CompactDecoder decoder(&source);
        std::uint64_t batch[kBatch];
        std::uint64_t sum = 0;
        for (std::size_t n; (n = decoder.next(batch, kBatch)) > 0;) sum += batch[n - 1];
        benchmark::DoNotOptimize(sum);
        if (decoder.end_status() != Status::ok || decoder.codes() != c->positions.size()) {
            state.SkipWithError("compact file");
        }
    }
    per_class(state, *c);
}

// The reading of `l`: the file read once, its chunk digest taken as its codes are decoded.
void read_standard(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        std::rewind(c->standard.get());
        PackedReader reader(c->standard.get());
        // Nothing is paused here. Codes are handed out before the digest of the whole is known, so
        // the verdict is taken from end_status after the loop has drained the reader.
        const bool started = reader.check_while_reading() == Status::ok;
        std::uint64_t batch[kBatch];
        std::uint64_t sum = 0;
        for (std::size_t n; started && (n = reader.next(batch, kBatch)) > 0;) sum += batch[n - 1];
        benchmark::DoNotOptimize(sum);
        if (!started || reader.end_status() != Status::ok) state.SkipWithError("standard");
    }
    per_class(state, *c);
}

// The same for the compact stream: read into memory, its chunk digest, then decoded.
void read_compact(benchmark::State& state, const Case* c) {
    // Both buffers are made once, outside the loop, so that allocating them is not timed.
    std::vector<std::uint8_t> work(kWorkBufferSize);
    std::vector<std::uint8_t> bytes(c->compact.size());
    for (auto _ : state) {
        std::rewind(c->compact_file.get());
        const bool read = std::fread(bytes.data(), 1, bytes.size(), c->compact_file.get()) ==
                          bytes.size();
        ChunkHasher hasher(work.data());
        // The digest runs over the same bytes the decoder takes next, so it has to leave them
        // unchanged. This makes two passes over the data, where read_standard makes one. The
        // digest is computed for its cost and not compared with anything.
        hasher.add_in_place(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(hasher.finish());
        CompactDecoder decoder(bytes.data(), bytes.size());
        std::uint64_t batch[kBatch];
        std::uint64_t sum = 0;
        for (std::size_t n; (n = decoder.next(batch, kBatch)) > 0;) sum += batch[n - 1];
        benchmark::DoNotOptimize(sum);
        if (!read || decoder.end_status() != Status::ok) state.SkipWithError("compact");
    }
    per_class(state, *c);
}

void encode_standard(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        // The sink only counts, so no file writing enters the figure. encode_compact uses the same
        // sink and also hands over all positions in one put, which leaves the encoding as the
        // difference.
        code_streams::CountingSink sink;
        PackedWriter writer(&sink, "bench.ztk");
        if (writer.start() != Status::ok ||
            writer.put(c->positions.data(), c->positions.size()) != Status::ok ||
            writer.finish() != Status::ok) {
            state.SkipWithError("standard");
        }
        benchmark::DoNotOptimize(sink.bytes);
    }
    per_class(state, *c);
}

void encode_compact(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        code_streams::CountingSink sink;
        CompactEncoder encoder(&sink);
        if (encoder.start() != Status::ok ||
            encoder.put(c->positions.data(), c->positions.size()) != Status::ok ||
            encoder.finish() != Status::ok) {
            state.SkipWithError("compact");
        }
        benchmark::DoNotOptimize(sink.bytes);
    }
    per_class(state, *c);
}

// A static inside a function is built at the first call, so it is ready when register_all runs
// during static initialisation. The cases sit behind unique_ptr because the benchmarks keep raw
// pointers to them, which must stay valid when the vector grows.
std::vector<std::unique_ptr<Case>>& cases() {
    static std::vector<std::unique_ptr<Case>> all;
    return all;
}

// Runs before main, so the benchmarks are registered by the time the library looks for them. The
// cases are all built at that point, even if a filter then selects few benchmarks.
bool register_all() {
    const char* named = std::getenv("ZENTROK_COMPACT_FILES");
    const std::string files = named != nullptr
                                  ? named
                                  : "/tmp/zentrok-compact/classes10.ztk:"
                                    "/tmp/zentrok-compact/classes11.ztk";
    // Splits at the colons: in "a:bc" the first piece is [0, 1), the next starts at 2 and, with no
    // colon left, ends at 4; at becomes 5 and the loop stops. The test colon > at skips empty
    // pieces, as in "a::b".
    for (std::size_t at = 0; at < files.size();) {
        std::size_t colon = files.find(':', at);
        if (colon == std::string::npos) colon = files.size();
        auto c = std::make_unique<Case>();
        if (colon > at && file_case(files.substr(at, colon - at), c.get())) {
            cases().push_back(std::move(c));
        }
        at = colon + 1;
    }
    for (const int percent : {1, 10, 50, 80, 95, 99}) {
        cases().push_back(std::make_unique<Case>(random_case(percent)));
    }
    for (const auto& c : cases()) {
        if (!build_forms(c.get())) {
            std::fprintf(stderr, "compact_bench: cannot build the forms of %s\n", c->name.c_str());
            // The failed case stays in the list but gets no benchmark; the others go on.
            continue;
        }
        const Case* p = c.get();
        const auto add = [&](const char* what, void (*run)(benchmark::State&, const Case*)) {
            // Gives names such as "Compact/decode_standard/random10". The pointer p is passed on,
            // not c, since it leads to the Case itself, which cases() keeps until the program
            // exits.
            benchmark::RegisterBenchmark(("Compact/" + std::string(what) + "/" + p->name).c_str(),
                                         run, p)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.3);
        };
        add("decode_standard", decode_standard);
        add("decode_compact", decode_compact);
        add("decode_compact_file", decode_compact_file);
        add("read_standard", read_standard);
        add("read_compact", read_compact);
        add("encode_standard", encode_standard);
        add("encode_compact", encode_compact);
    }
    return true;
}

// Exists for its initialiser, which performs the registration.
const bool registered = register_all();

}  // namespace
