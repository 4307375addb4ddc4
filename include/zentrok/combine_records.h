// Set algebra over packed files that carry search records: the records joined first (so
// that a refusal comes before anything is written), then the classes combined so that
// the members each result holds within its record are the numbers of the operation on
// what the inputs hold within theirs, and the classes on which two searches disagree
// counted on the way.
//
// A number is held by an input when its class is stored and its record covers it. A
// merge holds the classes of any input within the union of the records; an intersection
// the classes stored by every input that have a member within the intersection of the
// records; a difference the classes of the first input that have a member within its
// record less the others'. Two inputs disagree on a class when one stores it and the
// other's record covers a member of it that the other does not store.
//
// Every call here runs on the caller's thread alone; several may run at once over
// different inputs, records and sinks.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zentrok/combine.h>
#include <zentrok/packed_file.h>
#include <zentrok/position_source.h>
#include <zentrok/search_record.h>

namespace zentrok {

// How the records of several inputs joined.
struct RecordsJoined {
    // ok; caps_differ, kinds_mixed as unite_records, intersect_records and
    // subtract_records refuse (a difference takes the first input's cap and never
    // refuses for caps); no_memory.
    RecordJoin outcome = RecordJoin::ok;
    // caps_differ: the first input (0) and the first input of another cap.
    // kinds_mixed: the input of the range of numbers and that of the range of classes.
    std::size_t first = kNoInput;
    std::size_t second = kNoInput;
    // kinds_mixed: the two ranges, each as the input named for it holds it (a range of a
    // partial result that no input holds whole is told as that result holds it).
    RecordRange numbers;
    RecordRange classes;
};

// The record of `how` over `records[0..count)` (count at least 1, none null), joined in
// input order: a merge unites them all, an intersection intersects them all, a difference
// takes the first less each of the others. *result is set only when the outcome is ok.
RecordsJoined join_records(SetOperation how, const SearchRecord* const* records,
                           std::size_t count, SearchRecord* result);

// The classes on which two inputs disagree: their number, and of them the one whose
// smallest member is least, with the first input that stores it and the first whose
// record covers a member of it without storing it.
struct Disagreement {
    std::uint64_t classes = 0;
    std::uint64_t first = 0;  // its position; 0 when classes is 0
    std::size_t stored_by = kNoInput;
    std::size_t missed_by = kNoInput;
};

struct RecordsCombined {
    // As combine_sources tells it; `classes` the positions the sink was given.
    Combined combined;
    // Complete only when combined.status is ok.
    Disagreement disagreement;
};

// Combines `inputs[0..count)` (count at least 1), whose records are `records[0..count)`
// (none null) and joined by join_records into `joined`, putting the classes of the result
// into `sink` in increasing order. Every input is read to its end, or up to the first one
// found at fault, and faults are told as combine_sources tells those of a merge, whatever
// `how` is. Cost: that of a merge of the inputs and, a digit count at a time, a count of
// each input's positions where every record covers the digit count whole or not at all;
// where a record covers part of it, CoveredClasses asks that record of each class there
// that its input does not store, and the joined record of each class that an
// intersection or a difference would take. Memory: that of a merge, 8 bytes for each
// position read and not yet combined (a batch an input), and the tables of
// CoveredClasses for each input's record and the joined one.
RecordsCombined combine_within_records(SetOperation how, PositionSource* const* inputs,
                                       const SearchRecord* const* records, std::size_t count,
                                       const SearchRecord& joined, PositionSink* sink);

// The merge of compact files within their records, a block of 65,536 positions at a
// time: from their readers (each compact, after a check() that gave ok, and read by
// nothing else), whose records are `records[0..count)` (count at least 1, none null),
// into `writer` (compact, started with the joined record; the caller finishes it once
// the combination gave ok). The same bytes and, when ok, the same Disagreement as
// combine_within_records of a merge over ReaderSources of them into a WriterSink. When
// an input is at fault every input is read to its end and the first at fault in input
// order is told, as combine_files tells it: a caller that tells the input
// combine_within_records tells runs count_combined of a merge over fresh readers then.
// Cost: that of combine_files a block, and a pass over the block's words for each input
// whose record covers some of a digit count the block holds; where it covers part of
// it, CoveredClasses asks that record of each class of the block its input does not
// store and no input before it was found to miss. Memory: 8 KiB and the tables of
// CoveredClasses an input, 16 KiB besides the readers'.
RecordsCombined merge_files_within_records(PackedReader* const* inputs,
                                           const SearchRecord* const* records,
                                           std::size_t count, PackedWriter* writer);

}  // namespace zentrok
