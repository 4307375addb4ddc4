// The one write path of the unpacked list: lines collect in a buffer and go out in
// whole-MiB pieces.
#pragma once

#include <cstddef>
#include <cstdio>

#include "expand/line_writer.h"

namespace zentrok {

// The size of every write but the last.
inline constexpr std::size_t kWritePiece = std::size_t{1} << 20;
// The buffer a TextWriter needs: a piece and the longest line that runs past it.
inline constexpr std::size_t kOutputBufferSize = kWritePiece + kMaxLineSize;

struct TextWriter {
    std::FILE* file;   // opened without text translation: the lines carry kLineEnd
    char* buffer;      // kOutputBufferSize bytes
    std::size_t used;  // bytes collected, less than kWritePiece between calls
};

// Starts collecting into `buffer` (kOutputBufferSize bytes) for `file`.
void start_text(TextWriter* writer, std::FILE* file, char* buffer);

// Writes the first kWritePiece bytes collected and moves the rest to the front.
// Returns 0, or -1 when the write failed.
int write_text_piece(TextWriter* writer);

// Where the next line goes: kMaxLineSize bytes of room.
inline char* text_end(TextWriter* writer) { return writer->buffer + writer->used; }

// Takes the `size` bytes just written at text_end; once a whole piece has collected it
// is written. Returns 0, or -1 when the write failed.
inline int commit_text(TextWriter* writer, std::size_t size) {
    writer->used += size;
    return writer->used < kWritePiece ? 0 : write_text_piece(writer);
}

// Writes what is left. Does not flush or close the file. Returns 0, or -1 when the
// write failed.
int finish_text(TextWriter* writer);

}  // namespace zentrok
