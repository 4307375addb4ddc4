#include "compress/compress_list.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "cli/platform.h"
#include "compress/block.h"
#include "compress/gap_writer.h"
#include "compress/survey.h"
#include "compress/window.h"
#include "format/chunk_digest.h"
#include "format/list_file.h"
#include "seed/packed_number.h"
#include "seed/seed_record.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::size_t kArrayBytes = kBlockSeeds * sizeof(SeedRecord);
// Huge-page aligned, so that the advice to back the arrays by huge pages covers them whole.
constexpr std::align_val_t kArrayAlignment{std::size_t{1} << 21};

struct RecordArrayDeleter {
    void operator()(SeedRecord* records) const { ::operator delete[](records, kArrayAlignment); }
};
using RecordArray = std::unique_ptr<SeedRecord[], RecordArrayDeleter>;

RecordArray new_record_array() {
    void* storage = ::operator new[](kArrayBytes, kArrayAlignment, std::nothrow);
    if (storage != nullptr) advise_huge_pages(storage, kArrayBytes);
    return RecordArray(static_cast<SeedRecord*>(storage));
}

constexpr std::int64_t kMaxClasses = kMaxGap;

// Closes the output and removes what was written, so that no half-written file can pass
// for a packed list. Only a regular file is removed: an output such as /dev/full stays.
void abandon_output(FilePtr* output, const char* output_path) {
    output->reset();
    std::error_code error;
    if (std::filesystem::is_regular_file(output_path, error)) std::remove(output_path);
}

// Closes the stream and tells whether everything written reached the file.
bool close_written(FilePtr* file) {
    const bool flushed = std::fflush(file->get()) == 0;
    return std::fclose(file->release()) == 0 && flushed;
}

bool write_placeholder(std::FILE* output) {
    std::uint8_t filler[kInfoBlockSize];
    for (std::uint8_t& byte : filler) byte = kInfoFiller;
    return std::fwrite(filler, 1, sizeof filler, output) == sizeof filler;
}

void report_long_run(const char* input_path, std::uint64_t run) {
    std::printf("Cannot pack \"%s\": a run of %" PRIu64
                " unlisted seeds exceeds the largest gap code (2147483647).\n",
                input_path, run);
}

// A lower bound of the longest run of unlisted seeds: the gaps add up to the highest
// position less one for each class, and there are at most `numbers` of them, so the
// longest is at least ceil(highest / numbers) - 1.
std::uint64_t shortest_possible_longest_run(const ListSurvey* survey) {
    const auto numbers = static_cast<std::uint64_t>(survey->numbers);
    return survey->highest_position / numbers + (survey->highest_position % numbers != 0) - 1;
}

// Printed after the first block, after each block that builds a window of two or more
// blocks, and after every block from the planned count on.
void print_progress(std::uint64_t blocks_done, std::uint64_t planned_blocks,
                    std::int64_t seeds_written, std::int64_t numbers, std::time_t start) {
    const auto elapsed = static_cast<std::int64_t>(std::time(nullptr) - start);
    const auto estimate =
        static_cast<std::int64_t>(static_cast<double>(elapsed) / static_cast<double>(blocks_done) *
                                  static_cast<double>(planned_blocks));
    std::printf("Block = %" PRIu64 " / %" PRIu64 "    Lychrels = %" PRId64 " / %" PRId64
                "    Time = %" PRId64 " / %" PRId64 "\n",
                blocks_done, planned_blocks, seeds_written, numbers, elapsed, estimate);
    std::fflush(stdout);
}

}  // namespace

int compress_list(const char* input_path, const char* output_path, std::uint8_t* work) {
    std::printf("compressing \"%s\" to \"%s\"...\n\n", input_path, output_path);
    // The list is read once for the survey and twice for every window: a pipe cannot be
    // read again, and a device such as /dev/zero would never end the first pass. A named
    // pipe is told before it is opened, since opening one waits for a writer.
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::status(input_path, error).type();
    if (type == std::filesystem::file_type::fifo) {
        std::printf("The list \"%s\" cannot be read again from its start.\n", input_path);
        return 0;
    }
    FilePtr input(std::fopen(input_path, "rt"));
    if (!input) {
        std::printf("Cannot open \"%s\" for input.\n", input_path);
        return 0;
    }
    if (type != std::filesystem::file_type::regular) {
        std::printf("Cannot read \"%s\".\n", input_path);
        return 0;
    }
    // Opening the output would truncate the list before it is read.
    if (paths_name_same_file(input_path, output_path)) {
        std::printf("Cannot pack \"%s\" onto itself.\n", output_path);
        return 0;
    }
    // Allocated before the output is opened, so that a shortage leaves any file alone.
    std::unique_ptr<unsigned char[]> list_buffer(new (std::nothrow) unsigned char[kListBufferSize]);
    RecordArray block = new_record_array();
    RecordArray window = new_record_array();
    if (!list_buffer || !block || !window) {
        std::printf("Not enough memory to pack \"%s\".\n", output_path);
        return 0;
    }
    FilePtr output(std::fopen(output_path, "wb"));
    if (!output) {
        std::printf("Cannot open \"%s\" for output.\n", output_path);
        return 0;
    }
    write_gap_codes(nullptr, nullptr);
    refresh_window(nullptr, nullptr, nullptr);
    if (!write_placeholder(output.get())) {
        std::printf("Cannot write \"%s\".\n", output_path);
        abandon_output(&output, output_path);
        return 0;
    }

    ListStream list;
    list_attach(&list, input.get(), list_buffer.get(), kListBufferSize);
    ListSurvey survey;
    const std::int64_t numbers = survey_list(&list, &survey);
    if (numbers < 0) {
        if (list_rewind(&list) != 0) {
            std::printf("The list \"%s\" cannot be read again from its start.\n", input_path);
        } else {
            std::printf("Cannot read \"%s\".\n", input_path);
        }
        abandon_output(&output, output_path);
        return 0;
    }
    // Every later pass must read what the survey read.
    list_remember_pass(&list);
    // Refused before the first block: the list could only fail once the blocks up to
    // the long run had been worked through.
    if (!survey_reachable(&survey)) {
        if (survey.highest_position == UINT64_MAX) {
            // No run length can be told: the position itself exceeds 64 bits.
            std::printf(
                "Cannot pack \"%s\": its highest seed lies beyond the reach of the gap "
                "codes.\n",
                input_path);
        } else {
            report_long_run(input_path, shortest_possible_longest_run(&survey));
        }
        abandon_output(&output, output_path);
        return 0;
    }

    // Repeated classes leave seeds written short of the numbers, so the loop also ends
    // with the block that holds the highest seed (positions k * 2^20 + 1 .. (k + 1) * 2^20).
    const std::uint64_t last_block =
        survey.highest_position / kBlockSeeds + (survey.highest_position % kBlockSeeds != 0);
    SeedRecord cursor;
    set_zero_seed(&cursor);
    std::int64_t seeds_written = 0;
    std::uint64_t blocks_done = 0;
    int last_window = 0;
    const std::time_t start = std::time(nullptr);
    while (seeds_written < numbers && blocks_done < last_block) {
        fill_block(&cursor, block.get());
        const int window_value = refresh_window(&list, block.get(), window.get());
        if (window_value == kWindowListChanged) {
            std::printf("The list \"%s\" changed while it was being packed.\n", input_path);
            abandon_output(&output, output_path);
            return 0;
        }
        if (window_value < 0) {
            std::printf("Cannot read \"%s\".\n", input_path);
            abandon_output(&output, output_path);
            return 0;
        }
        mark_block(block.get(), window.get());
        const std::int64_t written = write_gap_codes(output.get(), block.get());
        if (written == kGapTooLarge) {
            report_long_run(input_path, std::uint64_t{kMaxGap} + 1);
            abandon_output(&output, output_path);
            return 0;
        }
        if (written == kGapWriteFailed) {
            std::printf("Cannot write \"%s\".\n", output_path);
            abandon_output(&output, output_path);
            return 0;
        }
        seeds_written += written;
        ++blocks_done;
        if (seeds_written > kMaxClasses) {
            std::printf("Cannot pack \"%s\": more than 2147483647 classes.\n", input_path);
            abandon_output(&output, output_path);
            return 0;
        }
        if (window_value > last_window || blocks_done >= survey.blocks) {
            print_progress(blocks_done, survey.blocks, seeds_written, numbers, start);
        }
        last_window = window_value;
    }
    input.reset();
    if (!close_written(&output)) {
        std::printf("Cannot write \"%s\".\n", output_path);
        abandon_output(&output, output_path);
        return 0;
    }

    // The digest covers the code stream alone; the info text goes over the placeholder.
    FilePtr packed(std::fopen(output_path, "rb+"));
    if (!packed) {
        std::printf("Cannot open \"%s\" to add info block.\n", output_path);
        return 0;
    }
    if (std::fseek(packed.get(), static_cast<long>(kInfoBlockSize), SEEK_SET) != 0) {
        std::printf("Cannot write \"%s\".\n", output_path);
        abandon_output(&packed, output_path);
        return 0;
    }
    ChunkDigest digest;
    if (compute_chunk_digest(packed.get(), work, &digest) != 0) {
        std::printf("Cannot read \"%s\".\n", output_path);
        abandon_output(&packed, output_path);
        return 0;
    }
    InfoBlock info;
    build_info_block(&info, seeds_written, output_path, &digest);
    if (std::fseek(packed.get(), 0, SEEK_SET) != 0 ||
        std::fwrite(info.bytes, 1, sizeof info.bytes, packed.get()) != sizeof info.bytes ||
        !close_written(&packed)) {
        std::printf("Cannot write \"%s\".\n", output_path);
        abandon_output(&packed, output_path);
        return 0;
    }
    std::printf("\nWrote %" PRId64 " Lychrels to \"%s\"\n", seeds_written, output_path);
    if (numbers > seeds_written) {
        std::printf("%" PRId64 " entries shared their class with another.\n",
                    numbers - seeds_written);
    }
    return 0;
}
