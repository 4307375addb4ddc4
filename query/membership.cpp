// Whether a source holds each of a batch of positions: the queries sorted once, then met
// in order as the batches go by, a batch below the next query passed over whole.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include <zentrok/query.h>

#include "query/batch.h"

namespace zentrok {

namespace {

struct Query {
    std::uint64_t position;
    std::size_t index;  // in the caller's queries
};

struct FreeQueries {
    void operator()(Query* queries) const { std::free(queries); }
};

}  // namespace

Status match_positions(PositionSource* source, const std::uint64_t* queries, std::size_t count,
                       bool* stored, std::uint64_t* codes) {
    *codes = 0;
    const Batch batch;
    std::unique_ptr<Query[], FreeQueries> sorted(
        static_cast<Query*>(std::malloc((count == 0 ? 1 : count) * sizeof(Query))));
    if (!batch.ready() || !sorted) return Status::no_memory;
    for (std::size_t i = 0; i < count; ++i) {
        sorted[i] = Query{queries[i], i};
        stored[i] = false;
    }
    std::sort(sorted.get(), sorted.get() + count,
              [](const Query& a, const Query& b) { return a.position < b.position; });
    const Query* next = sorted.get();
    const Query* const end = sorted.get() + count;
    // No source holds position 0.
    while (next != end && next->position == 0) ++next;
    std::uint64_t* const positions = batch.positions();
    for (std::size_t got; (got = source->next(positions, kBatchRoom)) != 0;) {
        *codes += got;
        const std::uint64_t* at = positions;
        const std::uint64_t* const batch_end = positions + got;
        const std::uint64_t last = batch_end[-1];
        // Each query up to the batch's last position is found at or after the one before:
        // one that the batch does not hold falls between two of its positions.
        for (; next != end && next->position <= last; ++next) {
            at = std::lower_bound(at, batch_end, next->position);
            stored[next->index] = *at == next->position;
        }
    }
    return source->end_status();
}

}  // namespace zentrok
