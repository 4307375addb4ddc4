// A packed file made whole before it goes to an output that cannot seek back to write its
// head once the digest is known (a pipe, a FIFO, a device, the standard output).
#pragma once

#include <cerrno>
#include <cstdio>
#include <optional>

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

// Where a packed file goes on its way to `output` (opened, and staying the caller's): the
// output itself, or a stage when `staged` (an output that cannot seek back).
class PackedOutput {
public:
    PackedOutput(OutputFile* output, const char* path, bool staged)
        : output_(output), stage_(path), staged_(staged), sink_(output) {}

    // ok; for a stage that cannot be made, scratch_failed, or no_memory when memory is
    // short for it, errno telling why.
    Status open();
    // The sink to write the packed file to, once open() gave ok.
    ByteSink* sink() { return staged_ ? static_cast<ByteSink*>(&*stage_sink_) : &sink_; }
    // Once the packed file is whole: a stage copied to the output. ok, scratch_failed or
    // write_failed.
    Status finish() { return staged_ ? stage_.copy_to(output_->stream()) : Status::ok; }

private:
    OutputFile* output_;
    PackedStage stage_;
    bool staged_;
    OutputSink sink_;
    std::optional<FileSink> stage_sink_;
};

}  // namespace zentrok
