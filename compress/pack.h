// Mode a's engine: a list in, the classes of its entries out through a packed-file
// writer, with the survey's figures and the progress told through events.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zentrok/list_reader.h>
#include <zentrok/packed_file.h>
#include <zentrok/status.h>

#include "compress/list_scan.h"
#include "compress/position_store.h"

namespace zentrok {

// What the packer tells as it goes; the program prints it.
struct PackEvents {
    void* context;
    // The list is read and its figures known; `packable` false for a list it refuses.
    void (*surveyed)(void* context, const ListFigures& figures, bool packable);
    // `blocks_done` of `planned_blocks` are written, with `codes` classes of `numbers`.
    void (*progress)(void* context, std::uint64_t blocks_done, std::uint64_t planned_blocks,
                     std::uint64_t codes, std::uint64_t numbers);
};

struct PackJob {
    ListStream* list;       // the list, read once to its end
    PackedWriter* writer;   // not started: the packer starts and finishes it
    std::size_t budget;     // entries held in memory; above it, runs on `scratch`
    ScratchOpener scratch;
    PackEvents events;
    // What the search covered, or null: every number of the list must lie within it, and
    // the writer has been given it.
    const SearchRecord* record = nullptr;
};

struct PackResult {
    ListFigures figures;         // the survey's; the classes and the longest gap once written
    std::uint64_t codes;         // codes written
    std::uint64_t stopped_line;  // the line that ended the list with text behind it, or 0
    std::uint64_t unread;        // the bytes behind that line, or kUnknownRest
};

// Scans the list, tells the survey, then writes one gap code per class through the
// writer, telling the progress.
// Returns ok with the file complete (not flushed);
//   beyond_reach, or too_many_classes (more than the writer's form holds), before any
//   byte is written, and so
//   ended_before_numbers when a line without digits ends the list before its first
//   number and text follows that line (result->stopped_line);
//   outside_record, before any byte is written, for the first number of the list that
//   lies outside the job's record (result->figures.outside_line);
//   read_failed, no_memory, scratch_failed or write_failed.
// `result` holds what was found up to the end or the failure.
Status pack_list(const PackJob* job, PackResult* result);

}  // namespace zentrok
