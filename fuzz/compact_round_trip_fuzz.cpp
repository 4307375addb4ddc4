// Position sets built from the input, encoded in the compact form: the stream must decode
// back to them, whole and in pieces, and be at most 3 bytes longer than the standard form
// of the same positions; and both files that the packed-file writer makes of them, read
// through the packed-file reader, must check, tell their form and count, and give the
// same positions. Each pair of input bytes adds a stretch: its first byte picks
// the kind (a single position a small, a long or a huge gap on, a run of consecutive
// positions, a random block of a density the second byte sets), the second its size.
// The compact file written with a search record made of the first input bytes must be
// the file without it but for the record in front of its blocks, and read back with it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <zentrok/search_record.h>

#include "format/compact_code.h"
#include "format/reader_tuning.h"
#include "tests/code_streams.h"

using namespace zentrok;

namespace {

// The file that the packed-file writer makes of `positions` in `form`, with `record`.
std::vector<std::uint8_t> packed_file(const std::vector<std::uint64_t>& positions, PackedForm form,
                                      const SearchRecord* record = nullptr) {
    code_streams::MemorySink file;
    PackedWriter writer(&file, "x", form);
    if (record != nullptr && !writer.set_record(record)) std::abort();
    if (writer.start() != Status::ok || writer.put(positions.data(), positions.size()) != Status::ok ||
        writer.finish() != Status::ok) {
        std::abort();
    }
    return file.out;
}

// The positions of the packed file `file` through the reader over a stream in memory,
// which must find `form`, declare the `count` it holds and give back `record` (none
// when null).
std::vector<std::uint64_t> read_packed(std::vector<std::uint8_t>& file, PackedForm form,
                                       std::uint64_t count, const SearchRecord* record = nullptr) {
    std::FILE* stream = fmemopen(file.data(), file.size(), "rb");
    if (stream == nullptr) std::abort();
    PackedReader reader(stream);
    ReaderTuning::hold_at_most(reader, file.size() % 2 == 0 ? kHeldCodeBytes : 0);
    if (reader.check() != Status::ok || reader.form() != form ||
        reader.declared_count() != static_cast<std::int64_t>(count)) {
        std::abort();
    }
    std::vector<std::uint64_t> positions;
    std::uint64_t batch[1000];
    for (std::size_t n; (n = reader.next(batch, 1000)) > 0;) positions.insert(positions.end(), batch, batch + n);
    if (reader.end_status() != Status::ok) std::abort();
    if ((reader.record() == nullptr) != (record == nullptr)) std::abort();
    if (record != nullptr && !(*reader.record() == *record)) std::abort();
    std::fclose(stream);
    return positions;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kMostPositions = std::size_t{1} << 18;
    std::vector<std::uint64_t> positions;
    std::uint64_t last = 0;
    std::mt19937_64 random(size);
    // Adds the position `step` above the last; false once past 2^64 - 1.
    const auto add = [&](std::uint64_t step) {
        if (step == 0 || step > UINT64_MAX - last) return false;
        last += step;
        positions.push_back(last);
        return true;
    };
    for (std::size_t i = 0; i + 1 < size && positions.size() < kMostPositions; i += 2) {
        const std::uint8_t kind = data[i] % 8;
        const std::uint64_t amount = data[i + 1];
        bool fits = true;
        switch (kind) {
            case 0: fits = add(1 + amount); break;
            case 1: fits = add(1 + amount * 997); break;
            case 2: fits = add(amount << 24 | random() % kBlockSize); break;
            case 3: fits = add(amount == 0 ? UINT64_MAX - last : UINT64_MAX / 256 * amount); break;
            case 4:
                for (std::uint64_t k = 0; k < amount * 64 && fits; ++k) fits = add(1);
                break;
            case 5:
                // Up to the end of the block, then whole blocks.
                fits = add(1);
                while (fits && (last + 1) % kBlockSize != 0) fits = add(1);
                for (std::uint64_t k = 0; k < amount % 4 * kBlockSize && fits; ++k) fits = add(1);
                break;
            default: {
                const double density = static_cast<double>(amount + 1) / 257.0;
                std::bernoulli_distribution take(density);
                std::uint64_t step = 1;
                for (std::uint64_t k = 0; k < kBlockSize && fits; ++k, ++step) {
                    if (take(random)) {
                        fits = add(step);
                        step = 0;
                    }
                }
                break;
            }
        }
        if (!fits) break;
    }

    code_streams::MemorySink compact;
    CompactEncoder encoder(&compact);
    if (encoder.start() != Status::ok || encoder.put(positions.data(), positions.size()) != Status::ok ||
        encoder.finish() != Status::ok || encoder.codes() != positions.size()) {
        std::abort();
    }
    std::vector<std::uint64_t> decoded;
    CompactDecoder whole(compact.out.data(), compact.out.size());
    if (code_streams::decode_all(&whole, 4096, &decoded) != Status::ok || decoded != positions) {
        std::abort();
    }
    decoded.clear();
    code_streams::PieceSource source(compact.out, 1 + size % 13);
    CompactDecoder pieces(&source);
    if (code_streams::decode_all(&pieces, 1 + size % 300, &decoded) != Status::ok ||
        decoded != positions) {
        std::abort();
    }

    std::vector<std::uint8_t> standard = packed_file(positions, PackedForm::standard);
    if (compact.out.size() > standard.size() - kInfoBlockSize + 3) std::abort();
    std::vector<std::uint8_t> compact_file = packed_file(positions, PackedForm::compact);
    if (!std::equal(compact.out.begin(), compact.out.end(), compact_file.begin() + kInfoBlockSize,
                    compact_file.end())) {
        std::abort();
    }
    const std::vector<std::uint64_t> from_standard =
        read_packed(standard, PackedForm::standard, positions.size());
    if (read_packed(compact_file, PackedForm::compact, positions.size()) != from_standard ||
        from_standard != positions) {
        std::abort();
    }

    SearchRecord record;
    for (std::size_t i = 0; i + 3 < size && i < 64; i += 4) {
        const std::uint64_t low = 1 + (std::uint64_t{data[i]} << (data[i + 1] % 57));
        const std::uint64_t high = low + std::uint64_t{data[i + 2]} * data[i + 3];
        record.add(data[i + 1] % 2 == 0 ? RangeKind::numbers : RangeKind::classes,
                   {Number29{0, low}, Number29{0, high}});
    }
    record.set_cap(size % 3 == 0 ? 0 : 200 + size);
    std::vector<std::uint8_t> record_bytes;
    if (encode_record(record, &record_bytes) != Status::ok) std::abort();
    std::vector<std::uint8_t> with_record = packed_file(positions, PackedForm::compact, &record);
    // Lead, version 2, the record's length (one or two varint bytes here), the record.
    const std::size_t front = kInfoBlockSize + 2 + (record_bytes.size() < 128 ? 1 : 2);
    if (with_record.size() != compact_file.size() + (front - kInfoBlockSize - 2) + record_bytes.size() ||
        with_record[kInfoBlockSize + 1] != kCompactRecordVersion ||
        !std::equal(record_bytes.begin(), record_bytes.end(), with_record.data() + front) ||
        !std::equal(compact_file.begin() + kInfoBlockSize + 2, compact_file.end(),
                    with_record.data() + front + record_bytes.size())) {
        std::abort();
    }
    if (read_packed(with_record, PackedForm::compact, positions.size(), &record) != positions) std::abort();
    return 0;
}
