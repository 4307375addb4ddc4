// The code stream of the compact form: positions in blocks of 65,536, each block in the
// smallest of a few codings (the standard gap codes, a bitmap, Rice-coded gaps between
// stored or between unstored positions, a run of full blocks). An encoder that takes
// strictly increasing positions and streams its bytes out with one block held, and a
// decoder that hands the positions out in batches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <zentrok/packed_file.h>
#include <zentrok/status.h>

namespace zentrok {

// The first byte of a compact code stream: invalid as a gap code's lead byte, so that a
// reader of the standard form stops at it before it decodes a class. The version follows.
inline constexpr std::uint8_t kCompactLead = 0xFF;
inline constexpr std::uint8_t kCompactVersion = 0x01;
// The version of a stream whose search record follows the version byte, as a varint of
// its length and its bytes, before the first block: a reader of version 1 refuses it.
inline constexpr std::uint8_t kCompactRecordVersion = 0x02;
// The tags of the block records; 0xFF ends the stream. Every other byte a record may
// start with is the lead byte of a standard gap code.
inline constexpr std::uint8_t kBitmapTag = 0xF0;
inline constexpr std::uint8_t kSparseTag = 0xF1;
inline constexpr std::uint8_t kDenseTag = 0xF3;
inline constexpr std::uint8_t kFullRunTag = 0xF5;
inline constexpr std::uint8_t kCompactEnd = 0xFF;

inline constexpr unsigned kBlockBits = 16;
inline constexpr std::uint64_t kBlockSize = std::uint64_t{1} << kBlockBits;
// Blocks 0 .. 2^48 - 1 hold the positions 0 .. 2^64 - 1.
inline constexpr std::uint64_t kBlockCount = std::uint64_t{1} << (64 - kBlockBits);
inline constexpr std::size_t kBitmapBytes = kBlockSize / 8;
// The most bytes a Rice record's bit stream may take: more than a bitmap never pays.
inline constexpr std::size_t kMaxRiceBytes = kBitmapBytes;
inline constexpr unsigned kMaxRiceParameter = 15;
// The most classes a compact file holds: its count is a signed 64-bit number.
inline constexpr std::uint64_t kMaxCompactCount = 0x7FFFFFFFFFFFFFFF;
// The most classes a file of `form` holds.
inline constexpr std::uint64_t max_classes(PackedForm form) {
    return form == PackedForm::compact ? kMaxCompactCount : static_cast<std::uint64_t>(kMaxCount);
}

// Where an encoder's bytes go, in order.
class CodeSink {
public:
    virtual ~CodeSink() = default;
    // ok, or any other status, which the encoder passes on.
    virtual Status put(const std::uint8_t* bytes, std::size_t size) = 0;
};

// Where a decoder's bytes come from, in order.
class CodeSource {
public:
    virtual ~CodeSource() = default;
    // Up to `room` bytes into `into`, their number in *got: 0 only at the end. ok, or a
    // status (read_failed, input_changed, ...) that ends the decoding with it.
    virtual Status read(std::uint8_t* into, std::size_t room, std::size_t* got) = 0;
};

// Writes a compact code stream from strictly increasing positions.
class CompactEncoder {
public:
    // `sink` stays the caller's and must outlive the encoder.
    explicit CompactEncoder(CodeSink* sink);
    ~CompactEncoder();
    CompactEncoder(const CompactEncoder&) = delete;
    CompactEncoder& operator=(const CompactEncoder&) = delete;

    // Takes its buffers (about 340 KiB) and puts the lead and version bytes, then with
    // `record_size` > 0 the length and the `record_size` bytes at `record` (a search
    // record's, which the encoder does not look into; they stay the caller's). ok,
    // no_memory or the sink's status. Call it once, before put().
    Status start(const std::uint8_t* record = nullptr, std::size_t record_size = 0);
    // After start() gave ok: adds the class at `position`, which lies above the last one
    // added (above 0 for the first). Returns ok; ok and adds nothing for the last
    // position again (a repeat, and 0 at first); not_in_order for a lower one;
    // too_many_classes past kMaxCompactCount classes; nothing is added then. The sink's
    // status when a finished block could not be put out (the encoder stops there);
    // no_memory when start() did not give ok.
    Status put(std::uint64_t position);
    // Adds positions[0..count) in turn, as put() of each would, and stops at the first
    // that put() would not take: returns its status, those before it added.
    Status put(const std::uint64_t* positions, std::size_t count);
    // Adds the classes of block `block` held in the 1,024 words at `words` (bit j of word w
    // the position block * 2^16 + 64 w + j), as put() of each in turn would, to the same
    // bytes: all must lie above the last one added and above 0, else not_in_order and
    // nothing added. ok, and nothing added for no bit set; too_many_classes when they
    // would pass kMaxCompactCount (nothing added); the sink's status; no_memory when
    // start() did not give ok.
    Status put_block(std::uint64_t block, const std::uint64_t* words);
    // The same for `blocks` (at least 1) full blocks from block `first`, the last below
    // kBlockCount.
    Status put_full_blocks(std::uint64_t first, std::uint64_t blocks);
    // Puts out the last block and the end byte. ok or the sink's status; no_memory,
    // putting nothing, when start() did not give ok. Call it once.
    Status finish();

    std::uint64_t codes() const { return codes_; }
    std::uint64_t last() const { return last_; }
    // Bytes handed to the sink so far.
    std::uint64_t bytes() const { return bytes_; }

private:
    struct Impl;
    struct FreeImpl {
        void operator()(Impl* impl) const;
    };
    Status end_block();
    Status open_block(std::uint64_t block);
    Status put_run();
    Status put_out(std::size_t reserve);
    std::unique_ptr<Impl, FreeImpl> impl_;
    CodeSink* sink_;
    Status failed_ = Status::ok;
    std::uint64_t last_ = 0;
    std::uint64_t codes_ = 0;
    std::uint64_t bytes_ = 0;
};

// Decodes a compact code stream (from its lead byte on: the bytes behind the info block).
// The bytes of a search record in the stream are passed over, not looked into.
class CompactDecoder {
public:
    // Over the `size` bytes at `bytes`, which stay the caller's while the decoder reads.
    CompactDecoder(const std::uint8_t* bytes, std::size_t size);
    // Over the bytes `source` gives (it stays the caller's), read through a buffer of
    // the decoder's own, a record at a time.
    explicit CompactDecoder(CodeSource* source);
    ~CompactDecoder();
    CompactDecoder(const CompactDecoder&) = delete;
    CompactDecoder& operator=(const CompactDecoder&) = delete;

    // The next positions, strictly increasing from 1, up to `room` of them into
    // `positions`; returns how many, 0 once the stream has ended. The entries behind
    // those it returns may be overwritten.
    std::size_t next(std::uint64_t* positions, std::size_t room);
    // Instead of next(): the next piece of the stream, a record whole or the gap codes up
    // to the next record (at most 4,096 of them), into *piece (its pointers valid up to
    // the next call). True with one; false once the stream has ended, end_status() then
    // as after next(). Use one of next() and next_piece() on a decoder.
    bool next_piece(ClassPiece* piece);
    // Once next() has returned 0, why the stream ended: ok at the end byte closing the
    // stream; cut_code when the bytes end before it (inside a record or between two);
    // bad_lead at a wrong lead or version byte, an undefined tag, a record that does not
    // hold together (a count or length beyond a block, a bit stream that does not fill
    // its length, a position not above the one before or past 2^64 - 1) or a byte
    // behind the end byte; no_memory; the source's status. The positions of the records
    // before were handed out, none of the faulty record's.
    Status end_status() const { return status_; }
    // Positions handed out so far.
    std::uint64_t codes() const { return codes_; }

private:
    struct Impl;
    struct FreeImpl {
        void operator()(Impl* impl) const;
    };
    void pass_record();
    std::size_t available(std::size_t want);
    void stop(Status status);
    void stop_short();
    std::size_t decode_codes(std::uint64_t* positions, std::size_t room);
    void open_stream();
    void decode_record();
    std::size_t hand_out(std::uint64_t* positions, std::size_t room);
    bool decode_rice(const std::uint8_t* bits, std::size_t size, unsigned parameter,
                     std::size_t values, unsigned from, unsigned limit, std::uint16_t* offsets);
    bool decode_rice_words(const std::uint8_t* bits, std::size_t size, unsigned parameter,
                           std::size_t values, unsigned from, std::uint64_t* words, unsigned* last);

    std::unique_ptr<Impl, FreeImpl> impl_;
    CodeSource* source_ = nullptr;
    bool source_done_ = false;
    Status source_status_ = Status::ok;
    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    bool opened_ = false;
    std::uint64_t record_left_ = 0;  // bytes of the search record not yet passed over
    bool done_ = false;
    Status status_ = Status::ok;
    std::uint64_t last_ = 0;  // the last position decoded
    bool any_ = false;  // a position was decoded
    std::uint64_t codes_ = 0;
    // The record being handed out: a bitmap (from the record's bytes, or made from a
    // dense block's unstored offsets), the offsets of a sparse block, a sparse block's
    // bitmap words (for next_piece()), or a run; and where in it the next position lies.
    enum class Held { none, bitmap, sparse, words, run } held_ = Held::none;
    bool pieces_ = false;  // next_piece() reads the stream
    std::uint64_t held_start_ = 0;  // the first position of its block
    const std::uint8_t* bitmap_ = nullptr;
    std::uint64_t word_ = 0;  // the bits of the bitmap word at word_at_ not handed out
    std::size_t word_at_ = 0;
    std::size_t offset_at_ = 0;  // the next of the Rice offsets
    std::size_t offset_count_ = 0;
    std::uint64_t next_ = 0;  // a run's next position
    std::uint64_t run_left_ = 0;
};

// The count a compact file's info text declares: the decimal digits from offset 30 (after
// the space at offset 29) up to the first other byte, read within the `size` bytes of
// `head` and never past offset 63. Returns true with the count in *count when there are 1
// to 19 digits, followed by a byte that is not a digit, whose value is at most
// kMaxCompactCount; false, *count untouched, otherwise.
bool read_compact_count(const std::uint8_t* head, std::size_t size, std::uint64_t* count);

}  // namespace zentrok
