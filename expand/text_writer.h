// The one write path of an unpacked list: lines collect in a buffer and go out in
// whole-MiB pieces.
#pragma once

#include <cstddef>
#include <cstdio>

#include <zentrok/status.h>

#include "expand/line_writer.h"

namespace zentrok {

// The size of every write but the last.
inline constexpr std::size_t kWritePiece = std::size_t{1} << 20;
// The buffer a TextWriter needs: a piece and the longest line that runs past it.
inline constexpr std::size_t kOutputBufferSize = kWritePiece + kMaxLineSize;

class TextWriter {
public:
    // Collects into `buffer` (kOutputBufferSize bytes) for `file`, which is written
    // without text translation: the lines carry their line ends. Both stay the caller's.
    TextWriter(std::FILE* file, char* buffer) : file_(file), buffer_(buffer) {}

    // Where the next line goes: kMaxLineSize bytes of room.
    char* end() { return buffer_ + used_; }
    // Takes the `size` bytes just written at end(); once a whole piece has collected it
    // is written. ok, or write_failed.
    Status commit(std::size_t size) {
        used_ += size;
        return used_ < kWritePiece ? Status::ok : write_piece();
    }
    // Writes what is left; neither flushes nor closes the file. ok, or write_failed.
    Status finish();

private:
    Status write_piece();
    std::FILE* file_;
    char* buffer_;
    std::size_t used_ = 0;  // less than kWritePiece between calls
};

}  // namespace zentrok
