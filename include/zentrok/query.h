// What a packed file holds, read off its positions without unpacking it: the classes and
// the numbers they stand for per digit count, whether given numbers' classes are stored,
// and every member of its classes written in numeric order.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zentrok/classes.h>
#include <zentrok/count128.h>
#include <zentrok/position_source.h>
#include <zentrok/status.h>

namespace zentrok {

class SearchRecord;

// The classes of a source per digit count, and the numbers they stand for.
struct ClassTable {
    struct Row {
        std::uint64_t classes = 0;
        // Exact up to kMaxPositionDigits; 0 for kMaxReachedDigits, whose class sizes are
        // not known.
        Count128 numbers;
    };
    Row rows[kMaxReachedDigits + 1];  // by digit count; rows[0] stays empty
    std::uint64_t codes = 0;      // the positions read
    std::uint64_t lowest = 0;     // the first and the last of them; 0 when there were none
    std::uint64_t highest = 0;
};

// Reads `source` to its end and tallies each position into the row of its class's digit
// count, into `table`, which starts as ClassTable{} gives it. Returns the source's end
// status (ok, cut_code, bad_lead, read_failed, input_changed, ...: the table then holds
// the positions read before it, and the caller tells whether the source is whole,
// source_whole), or no_memory, reading nothing, when 32 KiB cannot be had. Cost: a few
// nanoseconds a position. Several tallies may run at once over different sources.
Status tally_classes(PositionSource* source, ClassTable* table);

// Reads `source` to its end and sets stored[i] to whether it holds `queries[i]`, for each
// of `queries[0..count)` (any order, repeats allowed, any value: 0 is in no source, and
// UINT64_MAX in one that holds the class at 2^64 - 1). `*codes` gets the positions read.
// The queries are sorted once: the positions past the last query, and the batches that
// hold none, cost only their reading. Returns the source's end status (the answers are
// those of the positions read before it), or no_memory, reading nothing, answering none,
// when 16 bytes a query cannot be had. Several matches may run at once over different
// sources.
Status match_positions(PositionSource* source, const std::uint64_t* queries, std::size_t count,
                       bool* stored, std::uint64_t* codes);

// The largest member to write: a text of decimal digits as given (leading zeros allowed,
// any length), or none.
struct MemberLimit {
    const char* digits = nullptr;  // null: no limit
    std::size_t count = 0;
    std::size_t significant = 0;  // the digits of its value, its leading zeros left out
};
// Reads `text` (null: no limit) into `limit`. False, and `limit` left alone, when it is
// empty or holds a character that is no decimal digit. `text` stays the caller's and must
// outlive the limit.
bool member_limit_of(const char* text, MemberLimit* limit);

// What the first pass of member writing found.
struct MemberCount {
    std::uint64_t codes = 0;  // positions read
    Count128 numbers;        // members at most the limit, to be written
    Count128 digits;         // the digits of their lines, the line ends left out
};

// The first pass: reads `source` to its end and counts the members at most `limit` of its
// classes, into `count` (which starts as MemberCount{} gives it). Returns ok when the
// source ended ok or in a code cut short behind its codes; else its end status (bad_lead,
// read_failed, input_changed, ...); beyond_reach when it ended so but a class of more than
// 29 digits (whose members cannot be written) is not above the limit as a whole; no_memory
// when 32 KiB cannot be had. Whether the positions read are the count the source declares
// is the caller's check (source_whole) before the second pass.
// With a `record` (null: none), only the members it covers count, and a class of more
// than 29 digits, which holds none of them, is no reason for beyond_reach. The classes of
// a digit count that the record covers in part are held, 8 bytes each, while they are
// counted.
Status count_members(PositionSource* source, const MemberLimit& limit, MemberCount* count,
                     const SearchRecord* record = nullptr);

// Where member lines go: each call a run of whole lines, each "\n"-ended.
class LineSink {
public:
    virtual ~LineSink() = default;
    // True when the bytes were taken; false stops the writing.
    virtual bool write(const char* bytes, std::size_t count) = 0;
};

// The second pass, over a source of the same positions as the first (a file checked again):
// writes every member at most `limit` of its classes in increasing numeric order, one a
// line (the digits, then "\n"), through `sink` in pieces of up to 1 MiB, and gives the
// lines written in `*lines`. Returns ok when they are `expected` (the first pass's
// numbers) and the source ended ok or in a code cut short; write_failed when the sink
// refused a piece (the lines before it were handed over); input_changed when the
// positions are not those the first pass counted (the walk refuses them, or fewer or
// more lines come out); else the source's end status, the lines of the positions
// before it written; no_memory when its buffers cannot be had. The classes of one digit
// count are held, 8 bytes each, while they are written. Several writings may run at once
// over different sources and sinks. With a `record` (null: none), only the members it
// covers are written, as count_members counts them with it.
Status write_member_lines(PositionSource* source, const MemberLimit& limit, Count128 expected,
                          LineSink* sink, Count128* lines, const SearchRecord* record = nullptr);

}  // namespace zentrok
