// The reader of packed files: one pass for the digest, holding the code stream when it
// is small enough, then the codes decoded into positions from the held bytes or from a
// second read of the file, checked against a checksum taken in the first pass.
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include <zentrok/packed_file.h>
#include <zentrok/search_record.h>

#include "format/chunk_digest.h"
#include "format/compact_code.h"
#include "format/packed_file.h"
#include "format/reader_tuning.h"

namespace zentrok {

namespace {

// A long read of the code stream again, with room kept for the last code read in part.
constexpr std::size_t kReadPiece = kChunkSize;

// A checksum of a byte stream that tells whether a second read gave the same bytes as
// the first: four chains of 64-bit multiply-rotate rounds over 32-byte blocks, the last
// block filled up with zeros and the length mixed in. An order of magnitude faster than
// hashing the stream again with MD5, and unlike the chunk digest it tells chunks that
// changed places.
class StreamChecksum {
public:
    void add(const std::uint8_t* bytes, std::size_t size) {
        length_ += size;
        if (tail_size_ != 0) {
            const std::size_t fill = size < kBlock - tail_size_ ? size : kBlock - tail_size_;
            std::memcpy(tail_ + tail_size_, bytes, fill);
            tail_size_ += fill;
            bytes += fill;
            size -= fill;
            if (tail_size_ < kBlock) return;
            mix(lanes_, tail_);
            tail_size_ = 0;
        }
        // The lanes in locals: stores through the byte pointer could alias the members.
        std::uint64_t lanes[4] = {lanes_[0], lanes_[1], lanes_[2], lanes_[3]};
        for (; size >= kBlock; bytes += kBlock, size -= kBlock) mix(lanes, bytes);
        for (std::size_t i = 0; i < 4; ++i) lanes_[i] = lanes[i];
        std::memcpy(tail_, bytes, size);
        tail_size_ = size;
    }

    std::uint64_t finish() {
        std::memset(tail_ + tail_size_, 0, kBlock - tail_size_);
        mix(lanes_, tail_);
        std::uint64_t sum = length_ * kPrime1;
        for (const std::uint64_t lane : lanes_) sum = std::rotl(sum ^ lane, 27) * kPrime2;
        return sum;
    }

private:
    static constexpr std::size_t kBlock = 32;
    static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87;
    static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4F;

    static void mix(std::uint64_t (&lanes)[4], const std::uint8_t* block) {
        for (std::size_t i = 0; i < 4; ++i) {
            std::uint64_t word;
            std::memcpy(&word, block + 8 * i, sizeof word);
            lanes[i] = std::rotl(lanes[i] + word * kPrime2, 31) * kPrime1;
        }
    }

    std::uint64_t lanes_[4] = {1, 2, 3, 4};
    std::uint8_t tail_[kBlock] = {};
    std::size_t tail_size_ = 0;
    std::uint64_t length_ = 0;
};

// The most a one-byte code adds to the position: the largest one-byte gap and the step to
// the class.
constexpr std::uint64_t kOneByteStep = kOneByteGapLimit;

// Whether one of the eight bytes of `word` is kOneByteGapLimit (0xF0) or more, the lead of
// a longer code: such a byte is the one whose high four bits are all set.
bool has_long_lead(std::uint64_t word) {
    static_assert(kOneByteGapLimit == 0xF0, "the test of a word takes the high four bits");
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    const std::uint64_t clear = ~word & (kOnes * kOneByteGapLimit);  // a zero byte where a lead is
    return ((clear - kOnes) & ~clear & (kOnes * 0x80)) != 0;
}

// The bytes of the search record at the front of a compact stream, gathered from the
// stream's first bytes as they pass: the lead, the version and, for the version with a
// record, the varint of its length and that many bytes.
class RecordGather {
public:
    void add(const std::uint8_t* bytes, std::size_t size) {
        while (size != 0 && state_ != State::done) {
            if (state_ == State::bytes) {
                const std::uint64_t left = length_ - record_.size();
                const std::size_t take = left < size ? static_cast<std::size_t>(left) : size;
                try {
                    record_.insert(record_.end(), bytes, bytes + take);
                } catch (const std::bad_alloc&) {
                    status_ = Status::no_memory;
                    state_ = State::done;
                    return;
                }
                bytes += take;
                size -= take;
                if (record_.size() == length_) state_ = State::done;
                continue;
            }
            take_head_byte(*bytes++);
            --size;
        }
    }
    // The stream ended: a record it does not hold whole is damaged.
    void end() {
        if (state_ == State::done) return;
        if (present_) status_ = Status::damaged_blocks;
        state_ = State::done;
    }
    bool done() const { return state_ == State::done; }
    bool present() const { return present_; }
    // ok when the bytes are all there (or there is no record).
    Status status() const { return status_; }
    const std::vector<std::uint8_t>& bytes() const { return record_; }

private:
    static constexpr std::size_t kMaxLengthBytes = 10;

    void take_head_byte(std::uint8_t byte) {
        if (seen_ == 0) {
            if (byte != kCompactLead) state_ = State::done;
        } else if (seen_ == 1) {
            present_ = byte == kCompactRecordVersion;
            if (!present_) state_ = State::done;
        } else {
            // The length as the decoder reads it: up to ten 7-bit groups within 64 bits.
            const std::size_t group = seen_ - 2;
            if (group == kMaxLengthBytes - 1 && byte > 1) return damage();
            length_ |= std::uint64_t{byte & 0x7Fu} << (7 * group);
            if (byte < 0x80) {
                state_ = State::bytes;
                if (length_ == 0) damage();
            }
        }
        ++seen_;
    }
    void damage() {
        status_ = Status::damaged_blocks;
        state_ = State::done;
    }

    enum class State { head, bytes, done } state_ = State::head;
    std::size_t seen_ = 0;
    bool present_ = false;
    std::uint64_t length_ = 0;
    std::vector<std::uint8_t> record_;
    Status status_ = Status::ok;
};

}  // namespace

struct PackedReader::Impl {
    Impl(std::FILE* stream, std::size_t most, std::uint8_t* chunk)
        : file(stream), hold(most), work(chunk), hasher(chunk), source(this) {}
    ~Impl() {
        std::free(work);
        std::free(owned);
        std::free(buffer);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Reads the whole code stream into memory taken once, to be hashed there. False,
    // having read nothing, when it is longer than `hold` or the memory cannot be had;
    // false with `failed` set when the read fails.
    bool read_held() {
        if (memory != nullptr) {
            held = memory + kInfoBlockSize;
            held_size = memory_size - kInfoBlockSize;
            holding = true;
            return true;
        }
        // The length of the stream behind the info block, where the file is left: a stream
        // that cannot tell it (a long one on a system whose offsets have 32 bits) is not held.
        const long codes_at = static_cast<long>(kInfoBlockSize);
        const long file_end = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
        if (std::fseek(file, codes_at, SEEK_SET) != 0) {
            failed = true;
            return false;
        }
        if (file_end < codes_at || static_cast<std::uint64_t>(file_end - codes_at) > hold) return false;
        // A byte more than the file has, to see that it ended where it was measured.
        const std::size_t room = static_cast<std::size_t>(file_end - codes_at) + 1;
        owned = static_cast<std::uint8_t*>(std::malloc(room));
        if (owned == nullptr) return false;
        held = owned;
        const std::size_t got = std::fread(owned, 1, room, file);
        if (std::ferror(file) || (got < room && !std::feof(file))) {
            failed = true;
            return false;
        }
        if (got == room) {
            // The file grew since it was measured: it is read as a stream instead.
            std::free(owned);
            owned = nullptr;
            held = nullptr;
            failed = std::fseek(file, codes_at, SEEK_SET) != 0;
            return false;
        }
        held_size = got;
        holding = true;
        return true;
    }

    // Makes a whole code available at bytes[begin..end) unless the stream has no more. A
    // failed read ends the stream as its end would, so that the codes before it are still
    // decoded; `failed` tells it.
    void refill() {
        if (holding || end - begin >= kMaxGapCodeSize || at_end) return;
        std::memmove(buffer, buffer + begin, end - begin);
        end -= begin;
        begin = 0;
        const std::size_t want = kReadPiece - end;
        const std::size_t got = std::fread(buffer + end, 1, want, file);
        if (hashing) {
            hasher.add(buffer + end, got);
            gather.add(buffer + end, got);
        } else {
            again.add(buffer + end, got);
        }
        end += got;
        if (got < want) {
            at_end = true;
            failed = std::ferror(file) != 0;
        }
    }

    // The bytes of the file's stream for a compact decoder: those in the buffer first,
    // then read on, each hashed or summed as refill() does.
    class StreamSource final : public CodeSource {
    public:
        explicit StreamSource(Impl* in) : in_(in) {}
        Status read(std::uint8_t* into, std::size_t room, std::size_t* got) override {
            Impl& in = *in_;
            if (in.begin < in.end) {
                *got = in.end - in.begin < room ? in.end - in.begin : room;
                std::memcpy(into, in.buffer + in.begin, *got);
                in.begin += *got;
                return Status::ok;
            }
            *got = 0;
            if (in.at_end) return Status::ok;
            *got = std::fread(into, 1, room, in.file);
            if (in.hashing) {
                in.hasher.add(into, *got);
                in.gather.add(into, *got);
            } else {
                in.again.add(into, *got);
            }
            if (*got < room) {
                in.at_end = true;
                in.failed = std::ferror(in.file) != 0;
            }
            // A failed read ends the stream; the reader tells it once the decoder stops.
            return Status::ok;
        }

    private:
        Impl* in_;
    };

    // The buffer of a stream read again, and the stream set at its code stream: ok,
    // no_memory or read_failed.
    Status open_stream() {
        started = true;
        if (holding) {
            bytes = held;
            end = held_size;
            return Status::ok;
        }
        buffer = static_cast<std::uint8_t*>(std::malloc(kReadPiece));
        if (buffer == nullptr) return Status::no_memory;
        bytes = buffer;
        // A stream hashed as it is decoded stands behind its info block already: it
        // need not seek, and may be a pipe.
        if (!hashing) {
            if (std::fseek(file, static_cast<long>(kInfoBlockSize), SEEK_SET) != 0) {
                return Status::read_failed;
            }
            std::clearerr(file);
        }
        return Status::ok;
    }

    // The standard form's next positions, up to `room` of them: one-byte codes in bulk,
    // longer ones one at a time. Stops short of `room` at the end of the stream, or at a
    // fault that *status tells. A refill leaves a whole code in hand unless the stream has
    // ended, and the one-byte codes stop a longest code short of the end: a code cut
    // short is one that the stream ends in.
    std::size_t next_standard(std::uint64_t* positions, std::size_t room, Status* status) {
        std::size_t count = 0;
        while (count < room) {
            refill();
            count += take_one_byte_codes(positions + count, room - count);
            if (count == room || begin == end) break;
            const Status taken = take_long_code(positions + count);
            if (taken != Status::ok) {
                *status = taken;
                break;
            }
            ++count;
        }
        return count;
    }

    // One-byte codes, the common case, while a whole code of any length is in hand: eight
    // at a time while none of the eight leads a longer code, then one by one. Returns how
    // many positions it made, up to `room`.
    std::size_t take_one_byte_codes(std::uint64_t* positions, std::size_t room) {
        std::size_t at = begin;
        const std::size_t safe = end >= kMaxGapCodeSize ? end - kMaxGapCodeSize : 0;
        std::size_t take = at < safe ? safe - at : 0;
        if (take > room) take = room;
        // A one-byte code moves the position by at most kOneByteStep: no more of them than
        // cannot carry it past 2^64 - 1. Near there decode_gap takes them one at a time,
        // with its check.
        const std::uint64_t below_the_top = (UINT64_MAX - last) / kOneByteStep;
        if (take > below_the_top) take = static_cast<std::size_t>(below_the_top);
        const std::size_t stop = at + take;
        std::size_t count = 0;
        std::uint64_t position = last;
        for (; at + 8 <= stop; at += 8, count += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes + at, sizeof word);
            if (has_long_lead(word)) break;
            // The gaps summed apart from the last position, which then takes one add for
            // the eight: the sums do not wait for it.
            std::uint64_t sum = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                sum += bytes[at + k];
                positions[count + k] = position + (k + 1) + sum;
            }
            position += 8 + sum;
        }
        for (; at < stop && bytes[at] < kOneByteGapLimit; ++at) {
            position += std::uint64_t{bytes[at]} + 1;
            positions[count++] = position;
        }
        begin = at;
        last = position;
        return count;
    }

    // The code at `begin` into *position: ok; cut_code when the bytes in hand end within
    // it; bad_lead for an invalid lead byte or a gap that would carry past 2^64 - 1.
    Status take_long_code(std::uint64_t* position) {
        std::uint64_t gap = 0;
        std::size_t length = 0;
        const Status status = decode_gap(bytes + begin, end - begin, &gap, &length);
        if (status != Status::ok) return status;
        if (gap >= UINT64_MAX - last) return Status::bad_lead;
        begin += length;
        last += gap + 1;
        *position = last;
        return Status::ok;
    }

    std::FILE* file;
    std::size_t hold;
    std::uint8_t* work;  // kWorkBufferSize bytes: the chunk of the hasher
    ChunkHasher hasher;
    bool holding = false;
    bool hashing = false;  // the digest is taken as the codes are decoded
    // A whole file in memory instead of `file`, and a file to be read from its start.
    const std::uint8_t* memory = nullptr;
    std::size_t memory_size = 0;
    bool rewind = false;
    std::uint8_t* owned = nullptr;  // the held code stream when read from the file
    const std::uint8_t* held = nullptr;
    std::size_t held_size = 0;
    // Of the code stream as the check read it, and as it is read again.
    StreamChecksum first;
    StreamChecksum again;
    // The bytes being decoded: the held stream, or a piece of the file read again.
    std::uint8_t* buffer = nullptr;
    const std::uint8_t* bytes = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool at_end = false;
    bool failed = false;
    bool started = false;
    bool ended = false;
    std::uint64_t last = 0;
    // The counts of the info text by the rule of each form.
    std::int32_t standard_count = kNoCount;
    std::uint64_t compact_count = 0;
    bool has_compact_count = false;
    StreamSource source;
    std::optional<CompactDecoder> compact;
    // The search record: its bytes as the first pass met them, then read once they are whole.
    RecordGather gather;
    bool record_taken = false;
    Status record_status = Status::ok;
    std::optional<SearchRecord> record;
};

PackedReader::PackedReader(std::FILE* file) {
    auto* work = static_cast<std::uint8_t*>(std::malloc(kWorkBufferSize));
    if (work == nullptr) return;
    void* room = std::malloc(sizeof(Impl));
    if (room != nullptr) impl_.reset(new (room) Impl(file, kHeldCodeBytes, work));
    if (!impl_) std::free(work);
}

PackedReader::PackedReader(const SpooledInput& copy) : PackedReader(copy.spool()) {
    if (!impl_) return;
    impl_->memory = copy.held();
    impl_->memory_size = copy.held_size();
    impl_->rewind = impl_->memory == nullptr;
}

PackedReader::~PackedReader() = default;

void ReaderTuning::hold_at_most(PackedReader& reader, std::size_t bytes) {
    if (reader.impl_) reader.impl_->hold = bytes;
}

void PackedReader::FreeImpl::operator()(Impl* impl) const {
    impl->~Impl();
    std::free(impl);
}

Status PackedReader::check() {
    PackedReader* self = this;
    Status status = Status::ok;
    check_all(&self, 1, &status);
    return status;
}

std::size_t PackedReader::check_all(PackedReader* const* readers, std::size_t count, Status* status) {
    // The held streams' chunks wait here to be hashed side by side.
    constexpr std::size_t kWaiting = 64;
    ChunkPiece pieces[kWaiting] = {};
    std::size_t waiting = 0;
    std::size_t read = 0;
    for (; read < count; ++read) {
        PackedReader& reader = *readers[read];
        // The errno of a failed read is the one its own reading left.
        errno = 0;
        reader.checked_ = reader.check_file();
        if (reader.checked_ != Status::ok) break;
        const Impl& in = *reader.impl_;
        if (!in.holding) continue;
        for (std::size_t at = 0;; at += kChunkSize) {
            if (waiting == kWaiting) {
                xor_chunk_digests(pieces, waiting);
                waiting = 0;
            }
            const std::size_t rest = in.held_size - at;
            pieces[waiting++] = {in.held + at, rest < kChunkSize ? rest : kChunkSize, &reader.actual_};
            if (rest < kChunkSize) break;
        }
    }
    xor_chunk_digests(pieces, waiting);
    for (std::size_t i = 0; i < read; ++i) {
        PackedReader& reader = *readers[i];
        if (std::memcmp(reader.stored_.bytes, reader.actual_.bytes, sizeof reader.stored_.bytes) != 0) {
            *status = reader.checked_ = Status::digest_mismatch;
            // Those behind it hand out nothing, as readers never checked.
            const std::size_t checked = read < count ? read + 1 : read;
            for (std::size_t later = i + 1; later < checked; ++later) readers[later]->checked_ = Status::read_failed;
            return i;
        }
        reader.impl_->gather.end();
        reader.take_record();
    }
    *status = read < count ? readers[read]->checked_ : Status::ok;
    return read;
}

// Reads the record once its bytes are whole (or the stream ended without them).
void PackedReader::take_record() {
    Impl& in = *impl_;
    if (in.record_taken || !in.gather.done()) return;
    in.record_taken = true;
    if (form_ != PackedForm::compact || !in.gather.present()) return;
    in.record_status = in.gather.status();
    if (in.record_status != Status::ok) return;
    const std::vector<std::uint8_t>& bytes = in.gather.bytes();
    try {
        SearchRecord record;
        std::size_t used = 0;
        const Status decoded = decode_record(bytes.data(), bytes.size(), &record, &used);
        if (decoded == Status::ok && used == bytes.size()) {
            in.record.emplace(std::move(record));
        } else {
            in.record_status = decoded == Status::no_memory ? Status::no_memory : Status::damaged_blocks;
        }
    } catch (const std::bad_alloc&) {
        in.record_status = Status::no_memory;
    }
}

const SearchRecord* PackedReader::record() const {
    return impl_ && impl_->record ? &*impl_->record : nullptr;
}

Status PackedReader::record_status() const { return impl_ ? impl_->record_status : Status::ok; }

Status PackedReader::check_while_reading() {
    // Bytes in memory are checked as fast as they would be decoded.
    if (impl_ && impl_->memory != nullptr) return check();
    checked_ = read_head();
    if (checked_ != Status::ok) return checked_;
    Impl& in = *impl_;
    in.hashing = true;
    // The first byte tells the form before anything is decoded.
    checked_ = in.open_stream();
    if (checked_ != Status::ok) return checked_;
    in.refill();
    if (in.failed) return checked_ = Status::read_failed;
    take_form(in.end > 0 ? in.buffer[0] : -1);
    if (in.at_end) in.gather.end();
    take_record();
    return checked_;
}

// The form by the first byte of the code stream (-1 for none), and the count by its rule.
void PackedReader::take_form(int first_byte) {
    const Impl& in = *impl_;
    form_ = first_byte == kCompactLead ? PackedForm::compact : PackedForm::standard;
    if (form_ == PackedForm::standard) {
        declared_ = in.standard_count;
    } else {
        declared_ = in.has_compact_count ? static_cast<std::int64_t>(in.compact_count) : kNoCount;
    }
}

Status PackedReader::read_head() {
    if (!impl_) return Status::no_memory;
    Impl& in = *impl_;
    InfoBlock info;
    if (in.memory != nullptr) {
        const std::size_t size = in.memory_size < sizeof info.bytes ? in.memory_size : sizeof info.bytes;
        std::memcpy(info.bytes, in.memory, size);
        head_size_ = size;
    } else {
        if (in.rewind && std::fseek(in.file, 0, SEEK_SET) != 0) return Status::read_failed;
        head_size_ = std::fread(info.bytes, 1, sizeof info.bytes, in.file);
        if (std::ferror(in.file)) return Status::read_failed;
    }
    // Such a file has no digest to check and would pass as an empty list.
    if (head_size_ < sizeof info.bytes) return Status::too_short;
    if (!read_info_count(info.bytes, kCountWindow, &in.standard_count)) in.standard_count = kNoCount;
    in.has_compact_count = read_compact_count(info.bytes, kCountWindow, &in.compact_count);
    declared_ = in.standard_count;
    std::memcpy(stored_.bytes, info.bytes + kDigestOffset, sizeof stored_.bytes);
    return Status::ok;
}

// The first pass of check(): the head, then the code stream held (its digest left to
// the caller) or hashed as it is read. ok, or why the digest cannot be taken.
Status PackedReader::check_file() {
    const Status head = read_head();
    if (head != Status::ok) return head;
    Impl& in = *impl_;
    if (in.read_held()) {
        code_bytes_ = in.held_size;
        in.gather.add(in.held, in.held_size);
        take_form(in.held_size > 0 ? in.held[0] : -1);
        actual_ = ChunkDigest{};
    } else {
        if (in.failed) return Status::read_failed;
        int first_byte = -1;
        const Status read = hash_stream(in.file, &in.hasher, [this, &in, &first_byte](const std::uint8_t* bytes, std::size_t size) {
            if (code_bytes_ == 0 && size > 0) first_byte = bytes[0];
            in.first.add(bytes, size);
            in.gather.add(bytes, size);
            code_bytes_ += size;
            return Status::ok;
        });
        if (read != Status::ok) return read;
        take_form(first_byte);
        actual_ = in.hasher.finish();
    }
    // The hasher's chunks are not needed again: the memory of a run with several readers
    // stays that of one.
    std::free(in.work);
    in.work = nullptr;
    return Status::ok;
}

std::size_t PackedReader::next(std::uint64_t* positions, std::size_t room) {
    if (!start_next()) return 0;
    if (form_ == PackedForm::compact) return next_compact(positions, room);
    Status status = Status::ok;
    const std::size_t count = impl_->next_standard(positions, room, &status);
    codes_ += count;
    if (count < room) end_ = finish_stream(status);
    return count;
}

// Whether next() goes on to decode: after a check that gave ok, before the end, the record
// not known to be damaged; the stream is opened at the first call. Else end_ tells why.
bool PackedReader::start_next() {
    if (checked_ != Status::ok) {
        end_ = checked_;
        return false;
    }
    Impl& in = *impl_;
    if (in.ended) return false;
    // A record known to be damaged (a checked file's) stops the reading before it starts.
    // A file hashed as it is read still has its digest told first.
    if (in.record_status != Status::ok) {
        in.ended = true;
        end_ = in.started && !in.holding ? finish_stream(in.record_status) : in.record_status;
        return false;
    }
    if (in.started) return true;
    const Status opened = in.open_stream();
    if (opened == Status::ok) return true;
    in.ended = true;
    end_ = opened;
    return false;
}

std::size_t PackedReader::next_compact(std::uint64_t* positions, std::size_t room) {
    Impl& in = *impl_;
    if (!in.compact) {
        if (in.holding) {
            in.compact.emplace(in.held, in.held_size);
        } else {
            in.compact.emplace(&in.source);
        }
    }
    const std::size_t count = in.compact->next(positions, room);
    // A file checked while it is read has its record whole once the decoder passed it.
    if (!in.record_taken) {
        if (in.at_end && in.begin == in.end) in.gather.end();
        take_record();
        if (in.record_status != Status::ok) {
            end_ = finish_stream(in.record_status);
            return 0;
        }
    }
    codes_ += count;
    if (count != 0) return count;
    const Status ended = in.compact->end_status();
    end_ = finish_stream(ended == Status::bad_lead || ended == Status::cut_code ? Status::damaged_blocks
                                                                                 : ended);
    return 0;
}

bool PackedReader::next_piece(ClassPiece* piece) {
    if (checked_ != Status::ok) {
        end_ = checked_;
        return false;
    }
    Impl& in = *impl_;
    if (in.ended || form_ != PackedForm::compact) return false;
    if (in.record_status != Status::ok) {
        in.ended = true;
        end_ = in.started && !in.holding ? finish_stream(in.record_status) : in.record_status;
        return false;
    }
    if (!in.started) {
        const Status opened = in.open_stream();
        if (opened != Status::ok) {
            in.ended = true;
            end_ = opened;
            return false;
        }
    }
    if (!in.compact) {
        if (in.holding) {
            in.compact.emplace(in.held, in.held_size);
        } else {
            in.compact.emplace(&in.source);
        }
    }
    const std::uint64_t before = in.compact->codes();
    const bool got = in.compact->next_piece(piece);
    if (!in.record_taken) {
        if (in.at_end && in.begin == in.end) in.gather.end();
        take_record();
        if (in.record_status != Status::ok) {
            end_ = finish_stream(in.record_status);
            return false;
        }
    }
    codes_ += in.compact->codes() - before;
    if (got) return true;
    const Status ended = in.compact->end_status();
    end_ = finish_stream(ended == Status::bad_lead || ended == Status::cut_code ? Status::damaged_blocks
                                                                                 : ended);
    return false;
}

// Ends the stream with `status`, how the decoding stopped, unless the rest of a file
// read again tells worse: a failed read, a wrong digest, changed bytes.
Status PackedReader::finish_stream(Status status) {
    Impl& in = *impl_;
    in.ended = true;
    if (in.holding) return status;
    // After an invalid lead byte the rest of the file still counts.
    while (!in.at_end) {
        in.begin = in.end;
        in.refill();
    }
    if (in.failed) return Status::read_failed;
    if (in.hashing) {
        actual_ = in.hasher.finish();
        if (std::memcmp(stored_.bytes, actual_.bytes, sizeof stored_.bytes) != 0) {
            return Status::digest_mismatch;
        }
    } else if (in.again.finish() != in.first.finish()) {
        return Status::input_changed;
    }
    return status;
}

}  // namespace zentrok
