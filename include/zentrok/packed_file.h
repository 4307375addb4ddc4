// Packed files by positions: a reader that checks a file and hands out the positions of
// its classes in order, and a writer that takes positions and makes the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <zentrok/search_record.h>
#include <zentrok/status.h>

namespace zentrok {

// The chunk digest that guards a code stream: the XOR of the MD5 of its 1 MiB chunks.
struct ChunkDigest {
    std::uint8_t bytes[16];
};

// The largest gap (unlisted positions between two stored classes) that a writer puts in
// the five-byte code; a longer one takes the nine-byte code. And the largest count of
// classes an info text holds.
inline constexpr std::uint64_t kMaxFiveByteGap = 0x7FFFFFFF;
inline constexpr std::int64_t kMaxCount = 0x7FFFFFFF;
// The count of a file whose info text declares none: no number of codes matches it.
inline constexpr std::int32_t kNoCount = -1;

// The two forms of a packed file. The standard form stores each class in a gap code of
// a byte or more and holds at most kMaxCount classes; the compact form codes the classes
// in blocks of 65,536 positions, each in the smallest of a few codings, and holds up to
// 2^63 - 1. Its code stream begins with 0xFF, a byte that is no gap code's lead.
enum class PackedForm { standard, compact };
// Code streams of up to this many bytes are held in memory from the digest check to the
// decoding: read once. Longer ones are read a second time, and compared with a checksum
// that the first read took.
inline constexpr std::size_t kHeldCodeBytes = std::size_t{64} << 20;

// Where the bytes of a stream that cannot seek go beyond those held in memory: `open`
// gives a new, empty file open for binary reading and writing (null when none can be
// made), `close` closes that file and removes it. Both are called with `context`.
struct SpoolFile {
    std::FILE* (*open)(void* context);
    void (*close)(void* context, std::FILE* file);
    void* context;
};

// A packed file from a stream that cannot seek (a pipe, a FIFO, a standard input that is
// one), read to its end once so that readers may read it as a file, as often as they
// need: held in memory up to `hold` bytes of code stream (behind the info block), and
// beyond that copied whole to a spool file. The stream stays the caller's; the spool file
// is closed (and so removed) when the copy goes, also when take() failed.
class SpooledInput {
public:
    SpooledInput(std::FILE* stream, std::size_t hold, SpoolFile spool)
        : stream_(stream), hold_(hold), spool_(spool) {}
    ~SpooledInput();
    SpooledInput(const SpooledInput&) = delete;
    SpooledInput& operator=(const SpooledInput&) = delete;

    // Reads the stream from where it stands to its end. ok; read_failed; no_memory when
    // not even a piece of it can be held; scratch_failed when the spool file cannot be
    // made or written. Nothing is checked here: a reader over the copy checks its digest
    // before it hands out a position. Call it once.
    Status take();
    // After take() gave ok: the bytes when held (null when spooled), their number, and
    // the spool file otherwise (null when held).
    const std::uint8_t* held() const { return held_; }
    std::size_t held_size() const { return held_size_; }
    std::FILE* spool() const { return file_; }

private:
    std::FILE* stream_;
    std::size_t hold_;
    SpoolFile spool_;
    std::uint8_t* held_ = nullptr;
    std::size_t held_size_ = 0;
    std::FILE* file_ = nullptr;
};

// A piece of a compact file's classes, as its blocks of 65,536 positions hold them: the
// classes of one block as a bitmap, a run of full blocks, or classes one by one (those
// of the stream's gap codes, in one block or across several). Pieces come in position
// order; two pieces in a row may share a block (a bitmap and classes one by one behind
// it), a run shares none.
struct ClassPiece {
    enum class Kind { bitmap, full_blocks, positions } kind = Kind::positions;
    // bitmap: its block; full_blocks: the first (the positions block * 65,536 on).
    std::uint64_t block = 0;
    // full_blocks: how many; bitmap: 1.
    std::uint64_t blocks = 0;
    // bitmap: 1,024 words, bit j of word w the position block * 65,536 + 64 w + j; at
    // least one bit set.
    const std::uint64_t* words = nullptr;
    // positions: `count` strictly increasing positions.
    const std::uint64_t* positions = nullptr;
    std::size_t count = 0;
};
inline constexpr std::size_t kPieceWords = 1024;

// Reads a packed file: its info block, the digest of its code stream, then its codes as
// positions. The caller owns the stream (binary, seekable, at offset 0; check_while_reading
// does not seek, so a pipe will do for it) and keeps it open while the reader reads.
class PackedReader {
public:
    explicit PackedReader(std::FILE* file);
    // Over the copy of a stream whose take() gave ok, which the caller keeps while the
    // reader reads; readers over one copy may follow one another, each from its start.
    // Held bytes are read where they are; a spool file is read as a file.
    explicit PackedReader(const SpooledInput& copy);
    ~PackedReader();
    PackedReader(const PackedReader&) = delete;
    PackedReader& operator=(const PackedReader&) = delete;

    // Reads the info block and the whole code stream once.
    // ok when the stored digest is that of the codes; too_short (under 512 bytes),
    // read_failed, no_memory or digest_mismatch. Call it once, before next().
    Status check();
    // check() of readers[0..count) in turn, up to the first that does not give ok, with
    // the held code streams of all (short files, most of them) hashed side by side:
    // faster than one after the other. Returns the index of that first reader, its
    // status in *status (as its check() would give it: a reader after one whose digest
    // is wrong may have been read too), or count with ok. Each reader's state is as after
    // its own check(); the readers after the returned one are left unchecked.
    static std::size_t check_all(PackedReader* const* readers, std::size_t count, Status* status);
    // Instead of check(), for a caller that acts on nothing it is handed before the end:
    // reads the info block and leaves the digest to be taken as next() reads the codes,
    // so that the file is read once. ok, too_short, read_failed or no_memory. Once next()
    // has returned 0, end_status() is digest_mismatch when the digest is wrong, else what
    // it is after check(), and actual_digest() is known.
    Status check_while_reading();
    // What check() found: the bytes read of the info block (512 unless too_short), the
    // count the info text declares (kNoCount when none), the stored and actual digests.
    // The count is read by the rule of the file's form: in the standard form as strtod
    // reads it, truncated, kNoCount outside the signed 32-bit range (negative ones kept);
    // in the compact form 0 to 2^63 - 1 as plain decimal, else kNoCount. Before the form
    // is known (a check that ended in too_short or read_failed) the standard rule's.
    std::uint64_t head_size() const { return head_size_; }
    std::int64_t declared_count() const { return declared_; }
    // The form of the file: compact when the first byte behind the info block is 0xFF,
    // standard for any other byte or none. Known once check() has read the code stream
    // (also when it ends in digest_mismatch) or check_while_reading() gave ok; standard
    // before.
    PackedForm form() const { return form_; }
    const ChunkDigest& stored_digest() const { return stored_; }
    const ChunkDigest& actual_digest() const { return actual_; }
    // The bytes of the code stream that check() read: each code takes one at least.
    std::uint64_t code_bytes() const { return code_bytes_; }

    // After check() or check_while_reading() gave ok: the next positions, strictly
    // increasing from 1, up to `room` of them into `positions`, from either form; returns
    // how many, 0 once the stream has ended. A long code whose gap would run past
    // 2^64 - 1 ends the stream as bad_lead. Before a check that gave ok it hands out
    // nothing, its end status the check's (read_failed when check() was never called).
    std::size_t next(std::uint64_t* positions, std::size_t room);
    // Instead of next(), for a file of the compact form: its classes a piece at a time
    // into *piece, whose pointers stay valid up to the next call. True with a piece; false
    // once the stream has ended (and at every call after), end_status() then as after
    // next(). codes() counts the classes of the pieces handed out. A standard file, or
    // one whose check did not give ok, hands out none. One reader is read by next() or by
    // next_piece(), not by both.
    bool next_piece(ClassPiece* piece);
    // Once next() has returned 0, why the stream ended: ok at its end; in the standard
    // form bad_lead at an invalid lead byte and cut_code at a code cut short by the end;
    // in the compact form damaged_blocks at any fault of its stream (a record that does
    // not hold together, a stream cut short before its end byte, a wrong version, a
    // search record that does not hold together: then no position is handed out);
    // the positions before the fault were handed out in each case; read_failed;
    // no_memory; input_changed when the codes read again are not those whose digest
    // check() found (then some positions handed out may be of the changed file).
    Status end_status() const { return end_; }
    // Positions handed out so far.
    std::uint64_t codes() const { return codes_; }

    // The file's search record, what the search that found its classes covered: null
    // for a file without one (every standard-form file, and compact ones written without
    // one). Known after check() gave ok; after check_while_reading() once next() has been
    // called (the record precedes the first block), and digest-checked only once next()
    // has returned 0. A record whose bytes do not hold together (which a repaired digest
    // lets through) gives null here and makes next() hand out nothing and end with
    // damaged_blocks. record_status() tells it as soon as it is known: ok for a sound
    // record, for none and for one not yet known; damaged_blocks; no_memory when the
    // record could not be held (next() then ends with it too).
    const SearchRecord* record() const;
    Status record_status() const;
    // Whether the file's record covers the number written `digits[0..count-1]` (leading
    // zeros allowed; as covers_number reads it). A file without a record covers every
    // number: a stored class then stands for members found and an unstored one for
    // members not found. False, with a record,
    // for a text that is no number of 1 to 29 digits.
    bool covers(const char* digits, std::size_t count) const {
        const SearchRecord* searched = record();
        return searched == nullptr || covers_number(*searched, digits, count);
    }

private:
    friend struct ReaderTuning;
    struct Impl;
    // Impl lives in memory from malloc, so that a shortage is a null pointer, never an
    // exception (which a process at its memory limit cannot even allocate).
    struct FreeImpl {
        void operator()(Impl* impl) const;
    };
    Status read_head();
    Status check_file();
    void take_record();
    void take_form(int first_byte);
    bool start_next();
    std::size_t next_compact(std::uint64_t* positions, std::size_t room);
    Status finish_stream(Status status);
    std::unique_ptr<Impl, FreeImpl> impl_;
    Status checked_ = Status::read_failed;
    std::uint64_t head_size_ = 0;
    std::int64_t declared_ = kNoCount;
    PackedForm form_ = PackedForm::standard;
    ChunkDigest stored_{};
    ChunkDigest actual_{};
    std::uint64_t code_bytes_ = 0;
    Status end_ = Status::ok;
    std::uint64_t codes_ = 0;
};

// Where a writer's bytes go: the code stream in order behind a 512-byte head, then the
// head once more at the front. A file sink seeks back; a caller may give any other.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // ok, or write_failed.
    virtual Status write(const std::uint8_t* bytes, std::size_t size) = 0;
    // Writes the 512 bytes of the head over the first 512 bytes. ok, or write_failed.
    virtual Status rewrite_head(const std::uint8_t* head, std::size_t size) = 0;
};

// A sink over a C stream open for binary writing at offset 0, and seekable.
class FileSink final : public ByteSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    Status write(const std::uint8_t* bytes, std::size_t size) override;
    Status rewrite_head(const std::uint8_t* head, std::size_t size) override;

private:
    std::FILE* file_;
};

// Writes a packed file, exactly as the format prescribes: the info text naming `path`
// (shortened with "..." when long), the chunk digest, then in the standard form the
// shortest gap codes, in the compact form the code stream of the compact encoder.
class PackedWriter {
public:
    // `sink` and `path` stay the caller's and must outlive the writer.
    PackedWriter(ByteSink* sink, const char* path, PackedForm form = PackedForm::standard);
    ~PackedWriter();
    PackedWriter(const PackedWriter&) = delete;
    PackedWriter& operator=(const PackedWriter&) = delete;

    // Gives the search record that start() writes at the front of the compact stream
    // (`record` stays the caller's until start() returns). True when taken; false, and
    // nothing taken, in the standard form, which has no room for a record, and after
    // start(). A writer given none writes version 1 of the compact stream, which has no
    // record bytes at all. The count of classes and the digest are taken as
    // without a record (the digest covers the record's bytes).
    bool set_record(const SearchRecord* record);
    // Writes a placeholder head, then in the compact form the start of its stream (with
    // the record given). ok, no_memory or write_failed.
    Status start();
    // After start() gave ok: adds the class at `position`, which lies above the last one
    // added (above 0 for the first).
    // Returns ok; ok and adds nothing for the last position again (a repeat);
    // not_in_order for a lower one, too_many_classes past kMaxCount classes in the
    // standard form and past 2^63 - 1 in the compact one: nothing is added then (a caller
    // that must refuse before writing checks beforehand); write_failed; no_memory when
    // start() did not give ok.
    Status put(std::uint64_t position);
    // Adds positions[0..count) in turn, as put() of each would, and stops at the first
    // that put() would not take: returns its status, those before it added.
    Status put(const std::uint64_t* positions, std::size_t count);
    // In the compact form, after start() gave ok: adds the classes of block `block` that
    // the kPieceWords words at `words` hold (as ClassPiece's bitmap), all above the last
    // one added (and above 0), as put() of each in turn would, to the same bytes. ok (and
    // nothing added for no bit set); not_in_order for a class not above the last;
    // too_many_classes when they would pass the form's limit (nothing added); write_failed;
    // no_memory when start() did not give ok or in the standard form.
    Status put_block(std::uint64_t block, const std::uint64_t* words);
    // The same for `blocks` (at least 1) full blocks from block `first`.
    Status put_full_blocks(std::uint64_t first, std::uint64_t blocks);
    // Writes the rest of the codes, then the head with the count and the digest.
    // ok or write_failed; no_memory, writing nothing, when start() did not give ok.
    Status finish();
    // The classes added, and the last position added (0 before the first).
    std::uint64_t codes() const;
    std::uint64_t last() const;
    PackedForm form() const { return form_; }

private:
    struct Impl;
    struct CompactOut;
    struct FreeImpl {
        void operator()(Impl* impl) const;
    };
    Status put_code(std::uint64_t position);
    Status take_room();

    std::unique_ptr<Impl, FreeImpl> impl_;
    ByteSink* sink_;
    const char* path_;
    PackedForm form_;
    const SearchRecord* record_ = nullptr;
};

}  // namespace zentrok
