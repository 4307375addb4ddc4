// Mode a's engine: a list in, the packed file's bytes out, the survey and the progress
// lines on standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compress/list_scan.h"
#include "compress/position_store.h"
#include <zentrok/status.h>
#include "seed/packed_number.h"

namespace zentrok {

struct PackJob {
    ListStream* list;         // the list, read once to its end
    std::FILE* output;        // empty, binary, seekable: the packed file is written here
    const char* output_path;  // as the command line gave it, for the info text
    std::uint8_t* work;       // kWorkBufferSize bytes
    std::size_t budget;       // entries held in memory; above it, runs on `scratch`
    ScratchOpener scratch;
};

struct PackResult {
    ListFigures figures;         // the survey's, with the classes and the longest run
    std::uint64_t codes;         // codes written
    std::uint64_t stopped_line;  // the line that ended the list with text behind it, or 0
    std::uint64_t unread;        // the bytes behind that line
};

// Scans the list, prints the survey (no dots for a list it refuses), then writes the
// info block and one gap code per class with the progress lines.
// Returns ok with the file complete (not flushed);
//   beyond_reach, run_too_long or too_many_classes before any byte is written;
//   read_failed, no_memory, scratch_failed or write_failed.
// `result` holds what was found up to the end or the failure.
Status pack_list(const PackJob* job, PackResult* result);

}  // namespace zentrok
