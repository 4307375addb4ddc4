// The record's byte parser over arbitrary bytes: it refuses them or reads a record whose
// ranges are valid, merged and in order, whose bytes are exactly those it read (one
// record, one encoding), and whose length its first bytes tell; it reads no byte past the
// end (the sanitizers watch), and refuses every shorter piece of a record it read.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zentrok/search_record.h>

using namespace zentrok;

namespace {

void check_ranges(const std::vector<RecordRange>& ranges) {
    const Number29 largest{5421010862u, 7886392056514347007u};
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const RecordRange& r = ranges[i];
        if (r.low == Number29{} || r.low > r.high || r.high > largest) std::abort();
        // Merged: the next range starts two or more past this one's end.
        if (i > 0) {
            Number29 next = ranges[i - 1].high;
            next.low += 2;
            if (next.low < 2) ++next.high;
            if (r.low < next) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact copy, so that a read past the end of the input is a read past a heap block.
    const std::vector<std::uint8_t> bytes(data, data + size);
    SearchRecord record;
    std::size_t used = 0;
    const Status status = decode_record(bytes.data(), bytes.size(), &record, &used);
    if (status == Status::no_memory) return 0;
    if (status != Status::ok) {
        if (status != Status::bad_lead || record != SearchRecord{}) std::abort();
        return 0;
    }
    if (used == 0 || used > size) std::abort();
    check_ranges(record.number_ranges());
    check_ranges(record.class_ranges());
    std::size_t extent = 0;
    if (record_extent(bytes.data(), bytes.size(), &extent) != Status::ok || extent != used)
        std::abort();
    std::vector<std::uint8_t> again;
    if (encode_record(record, &again) != Status::ok) return 0;
    if (again.size() != used || !std::equal(again.begin(), again.end(), bytes.begin()))
        std::abort();
    for (std::size_t cut = 0; cut < used; ++cut) {
        const std::vector<std::uint8_t> piece(bytes.begin(),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        SearchRecord shorter;
        std::size_t taken = 0;
        if (decode_record(piece.data(), piece.size(), &shorter, &taken) != Status::bad_lead)
            std::abort();
    }
    return 0;
}
