// The compact decoder over arbitrary bytes, behind the lead and version bytes when the
// first byte is even (so that most inputs reach the records). It must end with a status
// and hand out strictly increasing positions from 1; read from memory and read through
// a source in pieces, in batches of another size, it must give the same; and a stream it
// reads whole must encode back to positions that decode the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/compact_code.h"
#include "tests/code_streams.h"

using namespace zentrok;

namespace {

// Runs of full blocks can hold up to 2^64 positions: a decoding stops after this many.
constexpr std::uint64_t kMostPositions = std::uint64_t{1} << 20;

using code_streams::MemorySink;
using code_streams::PieceSource;

struct Decoded {
    std::vector<std::uint64_t> positions;
    Status status = Status::ok;
    bool whole = false;  // the decoder ended before the cap
};

Decoded drain(CompactDecoder* decoder, std::size_t room) {
    Decoded d;
    std::vector<std::uint64_t> batch(room);
    while (d.positions.size() < kMostPositions) {
        const std::size_t n = decoder->next(batch.data(), room);
        if (n == 0) {
            d.whole = true;
            d.status = decoder->end_status();
            break;
        }
        if (n > room) std::abort();
        d.positions.insert(d.positions.end(), batch.begin(), batch.begin() + static_cast<long>(n));
    }
    for (std::size_t i = 0; i < d.positions.size(); ++i) {
        if (d.positions[i] <= (i == 0 ? 0 : d.positions[i - 1])) std::abort();
    }
    if (d.whole && decoder->codes() != d.positions.size()) std::abort();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<std::uint8_t> stream;
    if (data[0] % 2 == 0) stream = {kCompactLead, kCompactVersion};
    stream.insert(stream.end(), data + 1, data + size);
    const std::size_t piece = 1 + data[0] / 2 % 16;
    const std::size_t room = 1 + data[0] % 97 * 50;

    CompactDecoder from_memory(stream.data(), stream.size());
    const Decoded memory = drain(&from_memory, 4096);
    PieceSource source(stream, piece);
    CompactDecoder from_source(&source);
    const Decoded pieces = drain(&from_source, room);
    if (memory.whole != pieces.whole) std::abort();
    if (memory.whole && memory.status != pieces.status) std::abort();
    const std::size_t common = std::min(memory.positions.size(), pieces.positions.size());
    if (!std::equal(memory.positions.begin(), memory.positions.begin() + static_cast<long>(common),
                    pieces.positions.begin())) {
        std::abort();
    }
    if (memory.whole && memory.positions.size() != pieces.positions.size()) std::abort();

    if (memory.whole && memory.status == Status::ok) {
        MemorySink sink;
        CompactEncoder encoder(&sink);
        if (encoder.start() != Status::ok ||
            encoder.put(memory.positions.data(), memory.positions.size()) != Status::ok ||
            encoder.finish() != Status::ok) {
            std::abort();
        }
        CompactDecoder again(sink.out.data(), sink.out.size());
        const Decoded back = drain(&again, 4096);
        if (!back.whole || back.status != Status::ok || back.positions != memory.positions) {
            std::abort();
        }
    }
    return 0;
}
