// Code streams held in memory, for the tests, the fuzz targets and the benchmarks of the
// compact code: a sink that keeps the bytes (or refuses after a while), a source that
// hands them out in pieces, and the positions a decoder gives.
#pragma once

#include <zentrok/packed_file.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/compact_code.h"
#include "format/packed_file.h"

namespace code_streams {

using zentrok::Status;

// Keeps every byte put or written; refuses (write_failed) every put after the first
// `puts` once fail_after(puts) is called.
class MemorySink final : public zentrok::CodeSink, public zentrok::ByteSink {
public:
    Status put(const std::uint8_t* bytes, std::size_t size) override {
        if (fail_after_ == 0) return Status::write_failed;
        if (fail_after_ > 0) --fail_after_;
        out.insert(out.end(), bytes, bytes + size);
        return Status::ok;
    }
    Status write(const std::uint8_t* bytes, std::size_t size) override { return put(bytes, size); }
    Status rewrite_head(const std::uint8_t* head, std::size_t size) override {
        std::copy(head, head + size, out.begin());
        return Status::ok;
    }
    void fail_after(int puts) { fail_after_ = puts; }
    std::vector<std::uint8_t> out;

private:
    int fail_after_ = -1;
};

// Takes the bytes and drops them: only their count is kept.
class CountingSink final : public zentrok::CodeSink, public zentrok::ByteSink {
public:
    Status put(const std::uint8_t*, std::size_t size) override {
        bytes += size;
        return Status::ok;
    }
    Status write(const std::uint8_t* bytes_in, std::size_t size) override { return put(bytes_in, size); }
    Status rewrite_head(const std::uint8_t*, std::size_t) override { return Status::ok; }
    std::uint64_t bytes = 0;
};

// A source that hands out at most `piece` bytes a read, so that records straddle reads.
class PieceSource final : public zentrok::CodeSource {
public:
    PieceSource(const std::vector<std::uint8_t>& bytes, std::size_t piece)
        : bytes_(bytes), piece_(piece) {}
    Status read(std::uint8_t* into, std::size_t room, std::size_t* got) override {
        const std::size_t n = std::min({room, piece_, bytes_.size() - at_});
        if (n > 0) std::memcpy(into, bytes_.data() + at_, n);
        at_ += n;
        *got = n;
        return Status::ok;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

// Every position the decoder gives, asked for `room` at a time, appended to *positions;
// returns the status it ended with.
inline Status decode_all(zentrok::CompactDecoder* decoder, std::size_t room,
                         std::vector<std::uint64_t>* positions) {
    std::vector<std::uint64_t> batch(room);
    for (std::size_t n; (n = decoder->next(batch.data(), room)) > 0;) {
        positions->insert(positions->end(), batch.begin(), batch.begin() + static_cast<long>(n));
    }
    return decoder->end_status();
}

// The standard form's code stream of `positions` (the packed file the library's writer
// makes, less its info block) into *codes; false when the writer refuses them.
inline bool standard_codes(const std::vector<std::uint64_t>& positions,
                           std::vector<std::uint8_t>* codes) {
    MemorySink sink;
    zentrok::PackedWriter writer(&sink, "x");
    if (writer.start() != Status::ok || writer.put(positions.data(), positions.size()) != Status::ok ||
        writer.finish() != Status::ok) {
        return false;
    }
    codes->assign(sink.out.begin() + zentrok::kInfoBlockSize, sink.out.end());
    return true;
}

}  // namespace code_streams
