// The one write path of an unpacked list.
#include "expand/text_writer.h"

#include <cstring>

namespace zentrok {

// The hook runs before written_ grows, so its offset is the piece's own start: 0, then 1048576.
Status TextWriter::write_piece() {
    if (std::fwrite(buffer_, 1, kWritePiece, file_) != kWritePiece) return Status::write_failed;
    if (after_piece_.call != nullptr) after_piece_.call(after_piece_.context, written_, kWritePiece);
    written_ += kWritePiece;
    used_ -= kWritePiece;
    // The rest is shorter than kMaxLineSize, so the copy cannot overlap.
    std::memcpy(buffer_, buffer_ + kWritePiece, used_);
    return Status::ok;
}

Status TextWriter::finish() {
    const std::size_t size = used_;
    used_ = 0;
    return std::fwrite(buffer_, 1, size, file_) == size ? Status::ok : Status::write_failed;
}

}  // namespace zentrok
