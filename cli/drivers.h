// The modes as the entry runs them: paths in, every outcome said on standard output.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zentrok/packed_file.h>

#include "compress/position_store.h"

namespace zentrok {

// The words of a search record given on the command line ("LO-HI", "LO~HI", "cap=N"):
// none for a run without one.
struct RecordArguments {
    const char* const* words = nullptr;
    std::size_t count = 0;
};

// Mode a: packs the list at `input_path` (a regular file or a pipe) into `output_path`.
// Prints the survey, the progress lines and "Wrote N Lychrels to ..." once the file is
// in place, then "N entries shared their class with another." for repeats, a line
// for a list that stopped early, and lines for the lines skipped and those that held
// more than a number. A packed, compressed or archived file as the list, a list that a
// line without digits ends before its first number, and an existing output that is not
// a packed file are refused. `budget`:
// entries held in memory (above it, runs on a temporary file beside the output). On any
// failure the output path is left as it was. `form`: the standard form (mode a), which
// refuses a list of more than kMaxCount classes, or the compact form (mode c of a list).
// `record`, in the compact form: the search record the file is written with. Words that
// do not make one are told before anything is opened, and so is a number of the list
// outside it, naming its line, before the output is made.
void compress_list(const char* input_path, const char* output_path,
                   std::size_t budget = kDefaultStoreBudget,
                   PackedForm form = PackedForm::standard, RecordArguments record = {});

// Modes c and s of a packed file: checks the digest of the packed file at `input_path`
// (either form), then writes its classes to `output_path` in `form`, the file that
// packing a list of them there in that form makes, and prints "Wrote N Lychrels to ...".
// The standard form refuses a file of more than kMaxCount classes before it writes. An
// existing output that is not a packed file is refused; an input at fault (a digest, a
// lead byte, a damaged block, a count) writes nothing. The compact form keeps the input's
// search record, or takes the one of `record` when words are given (told as compress_list
// tells them), refusing, before the output is put in place, a stored class with no
// member within it. The standard form has no room for a record: one is dropped, and that
// is told after the closing line.
void convert_packed(const char* input_path, const char* output_path, PackedForm form,
                    RecordArguments record = {});

// Every mode that reads a packed file takes a regular file or a pipe ("-", a FIFO), and
// tells after its closing line a file accepted with a code cut short behind its counted
// ones.

// Mode d: checks the digest of the packed file at `input_path`, then
// writes one line per stored class to `output_path` and compares the lines with the
// count the file declares. The output is written only after the digest is found right,
// and replaces `output_path` only when complete and when the codes decoded are those
// whose digest was checked. An existing packed file at `output_path` is refused.
void expand_list(const char* input_path, const char* output_path);

// Mode l: checks the digest of the packed file at `input_path`, decodes every code and
// prints the classes and the numbers they stand for per digit count, a total, the lowest
// and the highest class, the file's search record when it has one, then "Checked N
// Lychrels in ..." when the count is the declared.
void list_classes(const char* input_path);

// Mode q: checks the digest of the packed file at `input_path` and tells for each of the
// `count` words of `numbers`, in their order, whether the number's class is stored, or
// that it was not searched when it lies outside the file's search record; one pass over
// the codes answers them all. Then "Found S / N numbers in ...".
void query_classes(const char* input_path, int count, char** numbers);

// Mode e: checks the digest of the packed file at `input_path` and writes every member of
// its classes (of a file with a search record, those within it), up to and including
// `largest` when not null (decimal digits), to
// `output_path` in increasing order, one a line; prints how many before it writes, then
// "Wrote N numbers to ...". Nothing is written for a bad bound, an `output_path` of
// digits alone with no bound (a bound whose output was left out), an existing packed
// file at `output_path`, a list larger than the room free where it is written, or a
// damaged file.
void write_members_list(const char* input_path, const char* output_path, const char* largest);

// Mode w: writes the smallest member of every class of `digits_text` digits (decimal,
// 1..29) to `output_path`, one a line in position order; with `bound_count` 2, only those
// whose smallest member lies from bounds[0] up to bounds[1] (decimal digits, the lower
// first). Then "Wrote N numbers to ...". Bad arguments are told and nothing is written;
// the output is put in place only once complete.
void write_work_list(const char* digits_text, const char* output_path, int bound_count,
                     char** bounds);

// Modes m, i and x: the classes stored in any of the packed files at `input_paths`
// (`inputs` of them, at least two), in every one, or in the first and in none of the
// others, written as the packed file that packing a list of them to `output_path` makes.
// Every input's digest is checked first, and an input at fault (a digest, a lead byte, a
// count) writes nothing. The output replaces no file: it is refused when something is at
// `output_path`; the standard output ("-", /dev/stdout, /dev/fd/1) takes the file once it
// is whole, made first in a temporary file. Prints "Wrote N Lychrels to ..." once it is
// in place.
enum class Combination { merge, intersect, subtract };
void combine_files(Combination how, const char* const* input_paths, std::size_t inputs,
                   const char* output_path);

}  // namespace zentrok
