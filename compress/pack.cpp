#include "compress/pack.h"

#include <zentrok/classes.h>

#include "compress/list_scan.h"
#include "compress/position_store.h"
#include "compress/progress_plan.h"

namespace zentrok {

namespace {

// Writes the code of every class up to and including position `limit`.
Status write_classes_through(PositionStore* store, PackedWriter* writer, std::uint64_t limit) {
    constexpr std::size_t kStep = std::size_t{1} << 16;
    for (;;) {
        const Status filled = store->fill(kStep);
        if (filled != Status::ok) return filled;
        const std::size_t count = store->available();
        const std::uint64_t* positions = store->front();
        std::size_t i = 0;
        for (; i < count && positions[i] <= limit; ++i) {
            const Status status = writer->put(positions[i]);
            if (status != Status::ok) return status;
        }
        store->drop(i);
        if (i < count || count == 0) return Status::ok;
    }
}

// The blocks are those the enumeration walk passes, 1,048,576 seeds each, up to the one
// that holds the highest seed; spans of blocks give the cadence of the progress: after
// the first block, after the first block of each span of two or more blocks, after the
// block that reaches the planned count.
Status write_codes(PositionStore* store, const ListFigures* figures, PackedWriter* writer,
                   const PackEvents& events) {
    const std::uint64_t planned = survey_blocks(figures);
    const std::uint64_t last_block = blocks_for(figures->highest_position);
    const auto tell = [&](std::uint64_t blocks_done) {
        events.progress(events.context, blocks_done, planned, writer->codes(), figures->numbers);
    };
    if (walk_in_shares(figures)) {
        // Such a walk has a gap of more than 2^31 seeds, so at least 2,048 planned blocks:
        // every share ends at a later block than the one before.
        for (std::uint64_t share = 1; share <= kProgressShares; ++share) {
            const std::uint64_t end = share_end(share, kProgressShares, planned);
            const Status status = write_classes_through(store, writer, end * kBlockSeeds);
            if (status != Status::ok) return status;
            tell(end);
        }
        return Status::ok;
    }
    for (std::uint64_t block = 0; block < last_block;) {
        const Status filled = store->fill(kStoreLookahead);
        if (filled != Status::ok) return filled;
        const bool has_next = store->available() > kSpanEntries;
        const int blocks = span_blocks(block, has_next, has_next ? store->front()[kSpanEntries] : 0);
        const std::uint64_t end = last_block - block < static_cast<std::uint64_t>(blocks)
                                      ? last_block
                                      : block + static_cast<std::uint64_t>(blocks);
        Status status = write_classes_through(store, writer, (block + 1) * kBlockSeeds);
        if (status != Status::ok) return status;
        if (block == 0 || blocks >= 2 || block + 1 >= planned) tell(block + 1);
        if (end > block + 1) {
            status = write_classes_through(store, writer, end * kBlockSeeds);
            if (status != Status::ok) return status;
            if (end >= planned) tell(end);
        }
        block = end;
    }
    return Status::ok;
}

Status refusal(const ListFigures* figures) {
    // Positions of 30 digits and more do not all fit 64 bits: the reach ends at the last
    // digit count that fits whole.
    if (figures->highest_position == UINT64_MAX ||
        figures->highest.bytes[kSeedCountByte] > kMaxPositionDigits) {
        return Status::beyond_reach;
    }
    if (figures->classes > static_cast<std::uint64_t>(kMaxCount)) return Status::too_many_classes;
    return Status::ok;
}

}  // namespace

Status pack_list(const PackJob* job, PackResult* result) {
    result->codes = 0;
    result->stopped_line = 0;
    result->unread = 0;
    PositionStore store(job->budget, job->scratch);
    Status status = scan_list(job->list, &store, &result->figures);
    if (status == Status::ok && result->figures.highest_position != UINT64_MAX) {
        status = measure_gaps(&store, &result->figures);
    }
    if (status != Status::ok) return status;
    if (job->list->end_line != 0 && list_text_after_end(job->list, &result->unread)) {
        result->stopped_line = job->list->end_line;
    }

    status = refusal(&result->figures);
    job->events.surveyed(job->events.context, result->figures, status == Status::ok);
    if (status != Status::ok) return status;

    PackedWriter* writer = job->writer;
    status = writer->start();
    if (status == Status::ok) status = write_codes(&store, &result->figures, writer, job->events);
    result->codes = writer->codes();
    if (status != Status::ok) return status;
    return writer->finish();
}

}  // namespace zentrok
