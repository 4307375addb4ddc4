#include "compress/pack.h"

#include <zentrok/classes.h>

#include "compress/list_scan.h"
#include "compress/position_store.h"
#include "compress/progress_plan.h"
#include "format/compact_code.h"

namespace zentrok {

namespace {

// The codes' writer, and the longest step between entries it was given (from 0 to the
// first), which the longest gap is one below.
struct CodeOutput {
    PackedWriter* writer;
    std::uint64_t previous = 0;
    std::uint64_t longest_step = 0;
};

// Writes the code of every class up to and including position `limit`.
Status write_classes_through(PositionStore* store, CodeOutput* out, std::uint64_t limit) {
    constexpr std::size_t kStep = std::size_t{1} << 16;
    for (;;) {
        const Status filled = store->fill(kStep);
        if (filled != Status::ok) return filled;
        const std::size_t count = store->available();
        const std::uint64_t* positions = store->front();
        std::size_t through = 0;  // the positions up to the limit
        while (through < count && positions[through] <= limit) ++through;
        // The longest step first, in locals, then the codes of the same positions in one
        // call: either loop alone runs without a store and load per position.
        std::uint64_t previous = out->previous;
        std::uint64_t longest = out->longest_step;
        for (std::size_t i = 0; i < through; ++i) {
            const std::uint64_t step = positions[i] - previous;
            longest = step > longest ? step : longest;
            previous = positions[i];
        }
        out->previous = previous;
        out->longest_step = longest;
        const Status status = out->writer->put(positions, through);
        if (status != Status::ok) return status;
        store->drop(through);
        if (through < count || count == 0) return Status::ok;
    }
}

// The blocks are those the enumeration walk passes, 1,048,576 seeds each, up to the one
// that holds the highest seed; spans of blocks give the cadence of the progress: after
// the first block, after the first block of each span of two or more blocks, after the
// block that reaches the planned count.
Status write_codes(PositionStore* store, const ListFigures* figures, CodeOutput* out,
                   const PackEvents& events) {
    const PackedWriter* writer = out->writer;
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
            const Status status = write_classes_through(store, out, end * kBlockSeeds);
            if (status != Status::ok) return status;
            tell(end);
        }
        return Status::ok;
    }
    for (std::uint64_t block = 0; block < last_block;) {
        bool has_next = false;
        std::uint64_t next = 0;
        const Status peeked = store->peek(kSpanEntries, &has_next, &next);
        if (peeked != Status::ok) return peeked;
        const int blocks = span_blocks(block, has_next, next);
        const std::uint64_t end = last_block - block < static_cast<std::uint64_t>(blocks)
                                      ? last_block
                                      : block + static_cast<std::uint64_t>(blocks);
        Status status = write_classes_through(store, out, (block + 1) * kBlockSeeds);
        if (status != Status::ok) return status;
        if (block == 0 || blocks >= 2 || block + 1 >= planned) tell(block + 1);
        if (end > block + 1) {
            status = write_classes_through(store, out, end * kBlockSeeds);
            if (status != Status::ok) return status;
            if (end >= planned) tell(end);
        }
        block = end;
    }
    return Status::ok;
}

// Whether the survey needs the classes or the longest gap before any code is written:
// for a refusal of more classes than a count holds, or for the cadence of the walk,
// which a gap beyond the five-byte code changes where the blocks do not already. A gap
// is below the highest position. Otherwise the one reading that writes the codes finds
// them, and a list above the memory budget has its runs merged once.
bool measured_first(const ListFigures* figures, std::uint64_t most) {
    return figures->numbers > most ||
           (figures->highest_position > kMaxFiveByteGap + 1 &&
            survey_blocks(figures) <= kMaxBlockDots);
}

Status refusal(const ListFigures* figures, std::uint64_t most) {
    // Positions of 30 digits and more do not all fit 64 bits: the reach ends at the last
    // digit count that fits whole.
    if (figures->highest_position == UINT64_MAX ||
        figures->highest.bytes[kSeedCountByte] > kMaxPositionDigits) {
        return Status::beyond_reach;
    }
    if (figures->classes > most) return Status::too_many_classes;
    return Status::ok;
}

}  // namespace

Status pack_list(const PackJob* job, PackResult* result) {
    result->codes = 0;
    result->stopped_line = 0;
    result->unread = 0;
    PositionStore store(job->budget, job->scratch);
    Status status = scan_list(job->list, &store, &result->figures, job->record);
    const std::uint64_t most = max_classes(job->writer->form());
    const bool measured = measured_first(&result->figures, most);
    if (status == Status::ok && result->figures.highest_position != UINT64_MAX) {
        status = measured ? measure_gaps(&store, &result->figures) : store.rewind();
    }
    if (status != Status::ok) return status;
    if (job->list->end_line != 0 && list_text_after_end(job->list, &result->unread)) {
        result->stopped_line = job->list->end_line;
    }

    status = refusal(&result->figures, most);
    // A header line ends a list before its numbers: packing it would store none of them.
    if (status == Status::ok && result->figures.numbers == 0 && result->stopped_line != 0) {
        status = Status::ended_before_numbers;
    }
    job->events.surveyed(job->events.context, result->figures, status == Status::ok);
    if (status != Status::ok) return status;

    CodeOutput out{job->writer};
    status = out.writer->start();
    if (status == Status::ok) status = write_codes(&store, &result->figures, &out, job->events);
    result->codes = out.writer->codes();
    if (!measured) {
        result->figures.classes = result->codes;
        result->figures.longest_gap = out.longest_step == 0 ? 0 : out.longest_step - 1;
    }
    if (status != Status::ok) return status;
    return out.writer->finish();
}

}  // namespace zentrok
