#include "compress/compress_list.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "cli/platform.h"
#include "compress/code_writer.h"
#include "compress/list_scan.h"
#include "compress/position_store.h"
#include "compress/window_plan.h"
#include "format/chunk_digest.h"
#include "format/list_file.h"
#include "seed/packed_number.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Closes the output and removes what was written, so that no half-written file can pass
// for a packed list. Only a regular file is removed: an output such as /dev/full stays.
void abandon_output(FilePtr* output, const char* output_path) {
    output->reset();
    std::error_code error;
    if (std::filesystem::is_regular_file(output_path, error)) std::remove(output_path);
}

// The sorted runs of a list above the memory budget go to a file beside the output.
struct ScratchBeside {
    const char* output_path;
    std::string name;
};

std::FILE* open_scratch(void* context) {
    auto* scratch = static_cast<ScratchBeside*>(context);
    return create_file_beside(scratch->output_path, "runs", &scratch->name);
}

void close_scratch(void* context, std::FILE* file) {
    auto* scratch = static_cast<ScratchBeside*>(context);
    std::fclose(file);
    std::remove(scratch->name.c_str());
}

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
    const std::uint64_t last_block =
        figures->highest_position / kBlockSeeds + (figures->highest_position % kBlockSeeds != 0);
    const std::time_t start = std::time(nullptr);
    for (std::uint64_t block = 0; block < last_block;) {
        const Status filled = store->fill(kStoreLookahead);
        if (filled != Status::ok) return filled;
        const bool has_next = store->available() > kWindowEntries;
        const int blocks = window_blocks(block, has_next, has_next ? store->front()[kWindowEntries] : 0);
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

}  // namespace

int compress_list(const char* input_path, const char* output_path, std::uint8_t* work,
                  std::size_t budget) {
    std::printf("compressing \"%s\" to \"%s\"...\n\n", input_path, output_path);
    // One pass reads the list, so a pipe will do; a device such as /dev/zero would never
    // end it.
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(input_path, error).type();
    FilePtr input(std::fopen(input_path, "rt"));
    if (!input) {
        std::printf("Cannot open \"%s\" for input.\n", input_path);
        return 0;
    }
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::fifo) {
        std::printf("Cannot read \"%s\".\n", input_path);
        return 0;
    }
    // Opening the output would truncate the list before it is read.
    if (paths_name_same_file(input_path, output_path)) {
        std::printf("Cannot pack \"%s\" onto itself.\n", output_path);
        return 0;
    }
    std::unique_ptr<unsigned char[]> list_buffer(new (std::nothrow) unsigned char[kListBufferSize]);
    if (!list_buffer) {
        std::printf("Not enough memory to pack \"%s\".\n", output_path);
        return 0;
    }
    FilePtr output(std::fopen(output_path, "wb"));
    if (!output) {
        std::printf("Cannot open \"%s\" for output.\n", output_path);
        return 0;
    }
    const auto fail = [&](const char* format, const char* path) {
        std::printf(format, path);
        abandon_output(&output, output_path);
        return 0;
    };

    ListStream list;
    list_attach(&list, input.get(), list_buffer.get(), kListBufferSize);
    ScratchBeside scratch_place{output_path, {}};
    PositionStore store(budget, ScratchOpener{open_scratch, close_scratch, &scratch_place});
    ListFigures figures;
    Status status = scan_list(&list, &store, &figures);
    if (status == Status::ok && figures.highest_position != UINT64_MAX) {
        status = measure_runs(&store, &figures);
    }
    if (status == Status::list_read_failed) return fail("Cannot read \"%s\".\n", input_path);
    if (status == Status::no_memory) return fail("Not enough memory to pack \"%s\".\n", output_path);
    if (status != Status::ok) {
        return fail("Cannot write a temporary file beside \"%s\".\n", output_path);
    }
    // A line that ends the list with more text behind it: said after the closing message.
    std::uint64_t unread = 0;
    const bool stopped_early = list.end_line != 0 && list_text_after_end(&list, &unread) != 0;
    input.reset();

    // Refused before any code is written, with the true figures.
    const bool beyond = figures.highest_position == UINT64_MAX;
    const bool long_run = !beyond && figures.longest_run > kMaxGap;
    const bool many = !beyond && figures.classes > kMaxGap;
    print_survey(&figures, !beyond && !long_run && !many);
    if (beyond) {
        return fail("Cannot pack \"%s\": its highest seed lies beyond the reach of the gap codes.\n",
                    input_path);
    }
    if (long_run) {
        std::printf("Cannot pack \"%s\": a run of %" PRIu64
                    " unlisted seeds exceeds the largest gap code (2147483647).\n",
                    input_path, figures.longest_run);
        return fail("", input_path);
    }
    if (many) return fail("Cannot pack \"%s\": more than 2147483647 classes.\n", input_path);

    if (!write_placeholder(output.get())) return fail("Cannot write \"%s\".\n", output_path);
    CodeWriter writer;
    code_writer_start(&writer, output.get(), work);
    status = write_codes(&store, &figures, &writer);
    ChunkDigest digest;
    if (status == Status::ok) status = code_writer_finish(&writer, &digest);
    if (status == Status::scratch_failed) {
        return fail("Cannot write a temporary file beside \"%s\".\n", output_path);
    }
    if (status != Status::ok) return fail("Cannot write \"%s\".\n", output_path);

    InfoBlock info;
    build_info_block(&info, static_cast<std::int64_t>(writer.codes), output_path, &digest);
    const bool written = std::fseek(output.get(), 0, SEEK_SET) == 0 &&
                         std::fwrite(info.bytes, 1, sizeof info.bytes, output.get()) == sizeof info.bytes &&
                         std::fflush(output.get()) == 0;
    if (!written || std::fclose(output.release()) != 0) return fail("Cannot write \"%s\".\n", output_path);
    std::printf("\nWrote %" PRIu64 " Lychrels to \"%s\"\n", writer.codes, output_path);
    if (figures.numbers > writer.codes) {
        std::printf("%" PRIu64 " entries shared their class with another.\n",
                    figures.numbers - writer.codes);
    }
    if (stopped_early) {
        std::printf("The list ended at line %" PRIu64 ": %" PRIu64 " bytes after it were not read.\n",
                    list.end_line, unread);
    }
    return 0;
}
