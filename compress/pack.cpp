#include "compress/pack.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "compress/code_writer.h"
#include "compress/list_scan.h"
#include "compress/position_store.h"
#include "compress/progress_plan.h"
#include "format/chunk_digest.h"
#include "format/packed_file.h"
#include "seed/packed_number.h"

namespace zentrok {

namespace {

void print_progress(std::uint64_t blocks_done, std::uint64_t planned_blocks,
                    std::uint64_t seeds_written, std::uint64_t numbers, std::time_t start) {
    const auto elapsed = static_cast<std::int64_t>(std::time(nullptr) - start);
    std::printf("Block = %" PRIu64 " / %" PRIu64 "    Lychrels = %" PRIu64 " / %" PRIu64
                "    Time = %" PRId64 " / %" PRId64 "\n",
                blocks_done, planned_blocks, seeds_written, numbers, elapsed,
                estimate_seconds(elapsed, blocks_done, planned_blocks));
    std::fflush(stdout);
}

// Writes the code of every class up to and including position `limit`.
Status write_classes_through(PositionStore* store, CodeWriter* writer, std::uint64_t limit) {
    constexpr std::size_t kStep = std::size_t{1} << 16;
    for (;;) {
        const Status filled = store->fill(kStep);
        if (filled != Status::ok) return filled;
        const std::size_t count = store->available();
        const std::uint64_t* positions = store->front();
        std::size_t i = 0;
        for (; i < count && positions[i] <= limit; ++i) {
            if (positions[i] == writer->last) continue;
            const Status status = code_writer_put(writer, positions[i]);
            if (status != Status::ok) return status;
        }
        store->drop(i);
        if (i < count || count == 0) return Status::ok;
    }
}

// The blocks are those the enumeration walk passes, 1,048,576 seeds each, up to the one
// that holds the highest seed; windows of blocks give the cadence of the progress lines:
// one after the first block, one after the first block of each window of two or more
// blocks, one after the block that reaches the planned count.
Status write_codes(PositionStore* store, const ListFigures* figures, CodeWriter* writer) {
    const std::uint64_t planned = survey_blocks(figures);
    const std::uint64_t last_block = blocks_for(figures->highest_position);
    const std::time_t start = std::time(nullptr);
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
        if (block == 0 || blocks >= 2 || block + 1 >= planned) {
            print_progress(block + 1, planned, writer->codes, figures->numbers, start);
        }
        if (end > block + 1) {
            status = write_classes_through(store, writer, end * kBlockSeeds);
            if (status != Status::ok) return status;
            if (end >= planned) print_progress(end, planned, writer->codes, figures->numbers, start);
        }
        block = end;
    }
    return Status::ok;
}

bool write_placeholder(std::FILE* output) {
    std::uint8_t filler[kInfoBlockSize];
    for (std::uint8_t& byte : filler) byte = kInfoFiller;
    return std::fwrite(filler, 1, sizeof filler, output) == sizeof filler;
}

Status refusal(const ListFigures* figures) {
    if (figures->highest_position == UINT64_MAX) return Status::beyond_reach;
    if (figures->longest_run > kMaxGap) return Status::run_too_long;
    if (figures->classes > static_cast<std::uint64_t>(kMaxCount)) return Status::too_many_classes;
    return Status::ok;
}

Status write_info_block(const PackJob* job, std::uint64_t codes, const ChunkDigest* digest) {
    InfoBlock info;
    build_info_block(&info, static_cast<std::int64_t>(codes), job->output_path, digest);
    if (std::fseek(job->output, 0, SEEK_SET) != 0 ||
        std::fwrite(info.bytes, 1, sizeof info.bytes, job->output) != sizeof info.bytes) {
        return Status::write_failed;
    }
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
        status = measure_runs(&store, &result->figures);
    }
    if (status != Status::ok) return status;
    if (job->list->end_line != 0 && list_text_after_end(job->list, &result->unread) != 0) {
        result->stopped_line = job->list->end_line;
    }

    status = refusal(&result->figures);
    print_survey(&result->figures, status == Status::ok);
    if (status != Status::ok) return status;

    // The info block goes over the placeholder once the digest of the codes is known.
    if (!write_placeholder(job->output)) return Status::write_failed;
    CodeWriter writer;
    code_writer_start(&writer, job->output, job->work);
    status = write_codes(&store, &result->figures, &writer);
    result->codes = writer.codes;
    ChunkDigest digest;
    if (status == Status::ok) status = code_writer_finish(&writer, &digest);
    if (status != Status::ok) return status;
    return write_info_block(job, writer.codes, &digest);
}

}  // namespace zentrok
