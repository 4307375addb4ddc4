/*
 * Holds a packed file in a scratch file until it is whole, then copies it front to back to an
 * output that cannot seek.
 */
#include "cli/packed_stage.h"

#include <cstdint>

namespace zentrok {

PackedStage::~PackedStage() {
    if (file_ != nullptr) opener_.close(opener_.context, file_);
}

std::FILE* PackedStage::open() {
    file_ = opener_.open(opener_.context);
    return file_;
}

Status PackedOutput::open() {
    if (!staged_) return Status::ok;
    // Cleared so that the ENOMEM test below cannot see an older error.
    errno = 0;
    std::FILE* file = stage_.open();
    if (file == nullptr) return errno == ENOMEM ? Status::no_memory : Status::scratch_failed;
    stage_sink_.emplace(file);
    return Status::ok;
}

Status PackedStage::copy_to(std::FILE* to) {
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
        return Status::scratch_failed;
    }
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file_);
        // A short read is still written; just an empty one ends the loop, as end of file or as an
        // error.
        if (got == 0) return std::ferror(file_) != 0 ? Status::scratch_failed : Status::ok;
        if (std::fwrite(buffer, 1, got, to) != got) return Status::write_failed;
    }
}

}  // namespace zentrok
