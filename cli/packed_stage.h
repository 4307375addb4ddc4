// A packed file made whole before it goes to an output that cannot seek back to write its
// head once the digest is known (a pipe, a FIFO, a device, the standard output).
#pragma once

#include <cstdio>

#include "cli/file_policy.h"
#include <zentrok/status.h>

namespace zentrok {

// The packed file is written to a scratch file beside the output (in the temporary
// folder where there is none), then copied front to back once complete. The scratch
// file is removed when the stage goes, also on an interruption.
class PackedStage {
public:
    explicit PackedStage(const char* output) : place_{output, {}}, opener_(scratch_beside(&place_)) {}
    ~PackedStage();
    PackedStage(const PackedStage&) = delete;
    PackedStage& operator=(const PackedStage&) = delete;

    // The scratch file to write the packed file to (binary, seekable), or null when none
    // can be made, errno telling why.
    std::FILE* open();
    // Copies the staged file to `to`: ok, scratch_failed or write_failed.
    Status copy_to(std::FILE* to);

private:
    ScratchBeside place_;
    ScratchOpener opener_;
    std::FILE* file_ = nullptr;
};

}  // namespace zentrok
