// Mode e: the packed file checked, and every member of its classes written in numeric
// order, one a line, and put in place.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include <zentrok/classes.h>
#include <zentrok/inspect.h>
#include <zentrok/packed_file.h>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "seed/portable.h"

namespace zentrok {

namespace {

struct Paths {
    const char* input;
    const char* output;
};

struct Members {
    PackedCheck check;  // what the check of the packed file found
    MemberCount count;  // what the first pass found: the numbers to write
    Count128 bytes;    // of their lines, line ends included
    Count128 lines;    // written
    int reason = 0;    // the errno of the call that failed, 0 for none
    bool lines_out = false;  // lines went straight to an output that keeps them
    bool cut_code = false;  // the codes end in one cut short, behind the counted ones
    std::uint64_t room = 0;  // free where the output is written, when too little
};

// The member walk ends its lines in "\n"; the list ends them as the platform's text does.
class LineOutput final : public LineSink {
public:
    explicit LineOutput(std::FILE* file) : file_(file) {}
    bool write(const char* bytes, std::size_t count) override {
        if constexpr (kLineEndSize == 1) {
            return std::fwrite(bytes, 1, count, file_) == count;
        } else {
            translated_.clear();
            for (std::size_t i = 0; i < count; ++i) {
                if (bytes[i] == '\n') {
                    translated_.insert(translated_.end(), kLineEnd, kLineEnd + kLineEndSize);
                } else {
                    translated_.push_back(bytes[i]);
                }
            }
            return std::fwrite(translated_.data(), 1, translated_.size(), file_) == translated_.size();
        }
    }

private:
    std::FILE* file_;
    std::vector<char> translated_;
};

// The one place where a member-writing status becomes its message.
void report(Status status, const Paths& paths, const Members& run) {
    switch (status) {
        case Status::ok:
        // A code cut short by the end gives no class; the count check tells it.
        case Status::cut_code:
            if (run.check.count >= 0 && run.count.codes == static_cast<std::uint64_t>(run.check.count)) {
                std::printf("Wrote %s numbers to \"%s\"\n", run.lines.decimal().c_str(),
                            paths.output);
                if (run.cut_code) say_ends_in_cut_code(run.count.codes);
            } else {
                say_count_mismatch(run.count.codes, run.check.count);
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
        case Status::beyond_reach:
            std::printf("\"%s\" holds classes of more than %d digits, whose members cannot be "
                        "written; give a smaller <largest>.\n",
                        paths.input, kMaxPositionDigits);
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

// `status`, with the errno of the call that failed (which the step had cleared).
Status failed(Status status, Members* run) {
    run->reason = errno;
    return status;
}

Status write_files(const Paths& paths, const MemberLimit& limit, Members* run) {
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
        ReaderSource source(&reader);
        status = count_members(&source, limit, &run->count);
        if (status != Status::ok) return status;
        // A damaged file is told and nothing is written.
        if (!source_whole(source)) return Status::ok;
        run->cut_code = reader.end_status() == Status::cut_code;
    }
    run->bytes = run->count.digits;
    for (std::size_t i = 0; i < kLineEndSize; ++i) run->bytes.add(run->count.numbers);
    std::printf("Writing %s numbers...\n\n", run->count.numbers.decimal().c_str());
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
    ReaderSource source(&reader);
    LineOutput lines(output.stream());
    status = write_member_lines(&source, limit, run->count.numbers, &lines, &run->lines);
    if (status != Status::ok) return failed(status, run);
    errno = 0;
    status = output.commit();
    return status != Status::ok ? failed(status, run) : status;
}

}  // namespace

void write_members_list(const char* input_path, const char* output_path, const char* largest) {
    std::printf("writing the members of \"%s\" to \"%s\"...\n\n", input_path, output_path);
    MemberLimit limit;
    if (!member_limit_of(largest, &limit)) {
        std::printf("\"%s\" is no largest number to write: give it in decimal digits, or "
                    "leave it out. Nothing was written.\n",
                    largest);
        finish_run();
        return;
    }
    // An output of digits with no bound behind it is most likely a bound whose output
    // was left out: written, it could fill the disk with a list under that name.
    MemberLimit output_as_limit;
    if (largest == nullptr && member_limit_of(output_path, &output_as_limit)) {
        std::printf("\"%s\" looks like a largest number, and no list to write is named: give "
                    "the list before it, or write \"./%s\" for a list of that name. Nothing "
                    "was written.\n",
                    output_path, output_path);
        finish_run();
        return;
    }
    const Paths paths{input_path, output_path};
    Members run;
    const Status status = telling_shortage([&] { return write_files(paths, limit, &run); });
    report(status, paths, run);
    finish_run();
}

}  // namespace zentrok
