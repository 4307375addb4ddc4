// The one write path of the unpacked list.
#include "expand/text_writer.h"

#include <cstring>

namespace zentrok {

void start_text(TextWriter* writer, std::FILE* file, char* buffer) {
    writer->file = file;
    writer->buffer = buffer;
    writer->used = 0;
}

int write_text_piece(TextWriter* writer) {
    if (std::fwrite(writer->buffer, 1, kWritePiece, writer->file) != kWritePiece) return -1;
    writer->used -= kWritePiece;
    std::memcpy(writer->buffer, writer->buffer + kWritePiece, writer->used);
    return 0;
}

int finish_text(TextWriter* writer) {
    const std::size_t size = writer->used;
    writer->used = 0;
    return std::fwrite(writer->buffer, 1, size, writer->file) == size ? 0 : -1;
}

}  // namespace zentrok
