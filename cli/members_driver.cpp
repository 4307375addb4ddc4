// Mode e: the packed file checked, and every member of its classes written in numeric
// order, one a line, and put in place.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <zentrok/packed_file.h>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "seed/class_members.h"
#include "seed/portable.h"
#include "seed/seed_record.h"
#include "seed/seed_walk.h"

namespace zentrok {

namespace {

constexpr std::size_t kBatch = 4096;
constexpr std::size_t kLineBufferSize = std::size_t{1} << 20;

struct Paths {
    const char* input;
    const char* output;
};

struct Members {
    PackedCheck check;  // what the check of the packed file found
    std::uint64_t codes = 0;
    Count128 numbers;  // to write, counted before writing
    Count128 bytes;    // of their lines, line ends included
    Count128 lines;    // written
    int reason = 0;    // the errno of the call that failed, 0 for none
    bool lines_out = false;  // lines went straight to an output that keeps them
    bool cut_code = false;  // the codes end in one cut short, behind the counted ones
    std::uint64_t room = 0;  // free where the output is written, when too little
};

// The bound as given (leading zeros allowed) and the digit count of its value.
struct Largest {
    MemberBound bound;
    std::size_t digits = 0;
};

bool parse_largest(const char* text, Largest* largest) {
    if (text == nullptr) return true;
    const std::size_t length = std::strlen(text);
    if (length == 0) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    largest->bound = {reinterpret_cast<const unsigned char*>(text), length};
    std::size_t first = 0;
    while (first < length && text[first] == '0') ++first;
    largest->digits = length - first;
    return true;
}

// Whether the classes of `length` digits lie above the bound as a whole.
bool above_bound(int length, const Largest& largest) {
    return largest.bound.digits != nullptr && static_cast<std::size_t>(length) > largest.digits;
}

// The member walk ends its lines in "\n"; the list ends them as the platform's text does.
struct LineOutput {
    std::FILE* file;
    std::vector<char> translated;
};

bool flush_lines(void* context, const char* bytes, std::size_t count) {
    auto* output = static_cast<LineOutput*>(context);
    if constexpr (kLineEndSize == 1) {
        return std::fwrite(bytes, 1, count, output->file) == count;
    } else {
        std::vector<char>& text = output->translated;
        text.clear();
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[i] == '\n') {
                text.insert(text.end(), kLineEnd, kLineEnd + kLineEndSize);
            } else {
                text.push_back(bytes[i]);
            }
        }
        return std::fwrite(text.data(), 1, text.size(), output->file) == text.size();
    }
}

// The one place where a member-writing status becomes its message.
void report(Status status, const Paths& paths, const Members& run) {
    switch (status) {
        case Status::ok:
        // A code cut short by the end gives no class; the count check tells it.
        case Status::cut_code:
            if (run.check.count >= 0 && run.codes == static_cast<std::uint64_t>(run.check.count)) {
                std::printf("Wrote %s numbers to \"%s\"\n", run.lines.decimal().c_str(),
                            paths.output);
                if (run.cut_code) say_ends_in_cut_code(run.codes);
            } else {
                say_count_mismatch(run.codes, run.check.count);
                std::printf("Nothing was written.\n");
            }
            break;
        case Status::input_open_failed:
            say_cannot_open_input(paths.input, run.reason);
            break;
        case Status::input_unreadable:
        case Status::read_failed:
            say_cannot_read(paths.input, run.reason);
            break;
        case Status::output_open_failed:
            say_cannot_open_output(paths.output, run.reason);
            break;
        case Status::same_file:
            std::printf("Cannot write the members of \"%s\" onto itself.\n", paths.output);
            break;
        case Status::too_short:
            say_too_short(paths.input, run.check.head_size);
            break;
        case Status::digest_mismatch:
            say_digest_mismatch(run.check.stored, run.check.actual);
            break;
        case Status::bad_lead:
            say_unknown_count();
            break;
        case Status::damaged_blocks:
            say_damaged_blocks(run.codes);
            break;
        case Status::beyond_reach:
            std::printf("\"%s\" holds classes of more than %d digits, whose members cannot be "
                        "written; give a smaller <largest>.\n",
                        paths.input, kMemberMaxDigits);
            break;
        case Status::input_changed:
            if (run.lines_out) {
                std::printf("\"%s\" changed while it was being read; the lines written to "
                            "\"%s\" are not to be used.\n",
                            paths.input, paths.output);
            } else {
                say_changed_while_read(paths.input);
            }
            break;
        case Status::no_memory:
            std::printf("Not enough memory to write the members of \"%s\".\n", paths.input);
            break;
        case Status::write_failed:
            say_cannot_write(paths.output, run.reason);
            break;
        case Status::scratch_failed:
            say_cannot_spool(paths.input, run.reason);
            break;
        case Status::output_other_kind:
            say_packed_file_kept(paths.output);
            break;
        case Status::no_room:
            std::printf("Cannot write \"%s\": the list takes %s bytes, and its file system has "
                        "%" PRIu64 " bytes free. Nothing was written.\n",
                        paths.output, run.bytes.decimal().c_str(), run.room);
            break;
        // Causes of packing a list cannot arise from a packed file; were one to, the list
        // is not written.
        case Status::output_exists:
        case Status::too_many_classes:
        case Status::not_in_order:
        case Status::packed_input:
        case Status::compressed_input:
        case Status::ended_before_numbers:
            say_cannot_write(paths.output);
            break;
    }
}

// The first pass: the numbers to write, counted off the seeds walked along the codes.
Status count_members(PackedReader* reader, const Largest& largest, Members* run) {
    std::vector<std::uint64_t> batch(kBatch);
    SeedRecord seed;
    set_zero_seed(&seed);
    std::uint64_t at = 0;
    bool beyond = false;
    // Positions rise, and digit counts with them: past the first class above the bound,
    // the classes are only counted.
    bool past_bound = false;
    for (std::size_t count; (count = reader->next(batch.data(), kBatch)) != 0;) {
        for (std::size_t i = 0; i < count && !past_bound; ++i) {
            walk_seed(&seed, batch[i] - at);
            at = batch[i];
            const int length = seed.bytes[kSeedCountByte];
            past_bound = above_bound(length, largest);
            if (past_bound) break;
            std::uint64_t members = 0;
            if (length > kMemberMaxDigits) {
                beyond = true;
            } else {
                class_members_up_to(&seed, largest.bound, &members);
                run->numbers.add(members);
                // Every member of a class has its digit count; at most 9 x 10^13 members
                // of 29 digits, so the product fits.
                run->bytes.add(members * (static_cast<std::uint64_t>(length) + kLineEndSize));
            }
        }
        run->codes += count;
    }
    const Status status = reader->end_status();
    if (status != Status::ok && status != Status::cut_code) return status;
    run->cut_code = status == Status::cut_code;
    return beyond ? Status::beyond_reach : Status::ok;
}

// Hands the classes of one digit count to the member walk.
Status write_digit_count(int length, const std::vector<std::uint64_t>& offsets,
                         const Largest& largest, MemberSink* sink, Members* run) {
    if (offsets.empty()) return Status::ok;
    std::uint64_t lines = 0;
    switch (write_members(length, offsets.data(), offsets.size(), largest.bound, sink, &lines)) {
        case MemberWalk::written:
            run->lines.add(lines);
            return Status::ok;
        case MemberWalk::sink_stopped:
            return Status::write_failed;
        // The offsets come from positions that the first pass took: refused, they are not
        // those of the file checked.
        case MemberWalk::bad_input:
            break;
    }
    return Status::input_changed;
}

// The second pass: the classes gathered one digit count at a time and walked.
Status write_all(PackedReader* reader, const Largest& largest, std::FILE* output, Members* run) {
    std::vector<char> buffer(kLineBufferSize);
    LineOutput lines{output, {}};
    MemberSink sink{buffer.data(), buffer.size(), 0, flush_lines, &lines};
    std::vector<std::uint64_t> batch(kBatch);
    std::vector<std::uint64_t> offsets;
    int current = 0;
    for (std::size_t count; (count = reader->next(batch.data(), kBatch)) != 0;) {
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t offset = 0;
            const int length = length_of_position(batch[i], &offset);
            // The first pass found every class past the reach of the walk above the bound.
            if (length == 0 || above_bound(length, largest)) continue;
            if (length != current) {
                const Status status = write_digit_count(current, offsets, largest, &sink, run);
                if (status != Status::ok) return status;
                offsets.clear();
                current = length;
            }
            offsets.push_back(offset);
        }
    }
    Status status = write_digit_count(current, offsets, largest, &sink, run);
    if (status != Status::ok) return status;
    if (sink.used != 0 && !flush_lines(&lines, sink.buffer, sink.used)) return Status::write_failed;
    status = reader->end_status();
    if (status != Status::ok && status != Status::cut_code) return status;
    return run->lines == run->numbers ? Status::ok : Status::input_changed;
}

// `status`, with the errno of the call that failed (which the step had cleared).
Status failed(Status status, Members* run) {
    run->reason = errno;
    return status;
}

Status write_files(const Paths& paths, const Largest& largest, Members* run) {
    // The codes are read twice to count and then written twice over: a pipe is taken
    // whole first, and a device such as /dev/zero, which has no end, is refused.
    PackedInput input;
    errno = 0;
    Status status = input.open(paths.input);
    if (status != Status::ok) return failed(status, run);
    if (output_names_input(input.stream(), paths.input, paths.output)) return Status::same_file;
    status = check_replaced_kind(paths.output, Holds::text_list);
    if (status != Status::ok) return status;
    errno = 0;
    status = input.take();
    if (status != Status::ok) return failed(status, run);
    {
        PackedReader reader = input.reader();
        status = reader.check();
        run->check = check_of(reader);
        if (status != Status::ok) return status;
        say_digest_okay();
        status = count_members(&reader, largest, run);
        if (status != Status::ok) return status;
        // A damaged file is told and nothing is written.
        if (run->check.count < 0 || run->codes != static_cast<std::uint64_t>(run->check.count)) {
            return Status::ok;
        }
    }
    std::printf("Writing %s numbers...\n\n", run->numbers.decimal().c_str());
    std::fflush(stdout);

    // The copy of a pipe is read from its start by every reader.
    if (!input.piped() && !seek_to(input.stream(), 0)) return Status::read_failed;
    PackedReader reader = input.reader();
    status = reader.check();
    // A shortage or a failed read or seek is no sign of a change, and leaves no digest
    // to compare.
    if (status != Status::ok && status != Status::digest_mismatch) return status;
    if (status == Status::digest_mismatch ||
        std::memcmp(reader.actual_digest().bytes, run->check.actual.bytes, sizeof run->check.actual.bytes) != 0) {
        return Status::input_changed;
    }
    OutputFile output;
    errno = 0;
    status = output.open(paths.output);
    if (status != Status::ok) return failed(status, run);
    // Refused before a byte is written rather than when the disk is full. A file replaced
    // frees its room only once the new one is complete.
    if (output.room(&run->room) && run->bytes > Count128(run->room)) return Status::no_room;
    // The standard output, a device or a pipe takes the lines as they are made.
    run->lines_out = names_standard_output(paths.output) || written_in_place(paths.output);
    errno = 0;
    status = write_all(&reader, largest, output.stream(), run);
    if (status != Status::ok) return failed(status, run);
    errno = 0;
    status = output.commit();
    return status != Status::ok ? failed(status, run) : status;
}

}  // namespace

void write_members_list(const char* input_path, const char* output_path, const char* largest) {
    std::printf("writing the members of \"%s\" to \"%s\"...\n\n", input_path, output_path);
    Largest bound;
    if (!parse_largest(largest, &bound)) {
        std::printf("\"%s\" is no largest number to write: give it in decimal digits, or "
                    "leave it out. Nothing was written.\n",
                    largest);
        finish_run();
        return;
    }
    // An output of digits with no bound behind it is most likely a bound whose output
    // was left out: written, it could fill the disk with a list under that name.
    Largest output_as_bound;
    if (largest == nullptr && parse_largest(output_path, &output_as_bound)) {
        std::printf("\"%s\" looks like a largest number, and no list to write is named: give "
                    "the list before it, or write \"./%s\" for a list of that name. Nothing "
                    "was written.\n",
                    output_path, output_path);
        finish_run();
        return;
    }
    const Paths paths{input_path, output_path};
    Members run;
    const Status status = telling_shortage([&] { return write_files(paths, bound, &run); });
    report(status, paths, run);
    finish_run();
}

}  // namespace zentrok
