// Mode w: the smallest member of every class of a digit count, or of those between two
// bounds, one a line in position order: the work list of a search that tests one
// number per class.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zentrok/classes.h>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"
#include "seed/portable.h"

namespace zentrok {

namespace {

constexpr std::size_t kLineBufferSize = std::size_t{1} << 20;

// Whether `text` is decimal digits only, at least one.
bool decimal(const char* text) {
    if (*text == '\0') return false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

// The digit count given, 1..kMaxPositionDigits, or 0 for any other text.
int parse_digits(const char* text) {
    if (!decimal(text)) return 0;
    while (*text == '0') ++text;
    if (std::strlen(text) > 2) return 0;
    const int digits = *text == '\0' ? 0 : std::atoi(text);
    return digits <= kMaxPositionDigits ? digits : 0;
}

// Whether the decimal number `a` lies above `b`.
bool above(const char* a, const char* b) {
    while (*a == '0') ++a;
    while (*b == '0') ++b;
    const std::size_t length_a = std::strlen(a);
    const std::size_t length_b = std::strlen(b);
    if (length_a != length_b) return length_a > length_b;
    return std::strcmp(a, b) > 0;
}

// The lines, each the digits and the platform's text line end, written in large pieces.
struct LineOutput {
    std::FILE* file;
    std::vector<char> buffer;
    std::size_t used = 0;
    std::uint64_t lines = 0;
    bool failed = false;

    bool flush() {
        failed = std::fwrite(buffer.data(), 1, used, file) != used;
        used = 0;
        return !failed;
    }

    static bool take(void* context, const char* digits, std::size_t count) {
        auto* output = static_cast<LineOutput*>(context);
        if (output->buffer.size() - output->used < kMaxPositionDigits + kLineEndSize &&
            !output->flush()) {
            return false;
        }
        char* line = output->buffer.data() + output->used;
        std::memcpy(line, digits, count);
        std::memcpy(line + count, kLineEnd, kLineEndSize);
        output->used += count + kLineEndSize;
        ++output->lines;
        return true;
    }
};

Status write_list(int digits, MemberRange range, const char* output_path, std::uint64_t* lines,
                  int* reason) {
    Status status = check_replaced_kind(output_path, Holds::text_list);
    if (status != Status::ok) return status;
    OutputFile output;
    errno = 0;
    status = output.open(output_path);
    *reason = errno;
    if (status != Status::ok) return status;
    LineOutput out{output.stream(), std::vector<char>(kLineBufferSize)};
    const WalkEnd end = walk_smallest_members(digits, range, &LineOutput::take, &out);
    // The arguments were checked before: the walk refuses none of them.
    if (end != WalkEnd::finished || !out.flush()) {
        *reason = errno;
        return Status::write_failed;
    }
    errno = 0;
    status = output.commit();
    *reason = errno;
    *lines = out.lines;
    return status;
}

// The one place where a status of this mode becomes its message.
void report(Status status, const char* output_path, std::uint64_t lines, int reason) {
    switch (status) {
        case Status::ok:
            std::printf("Wrote %" PRIu64 " numbers to \"%s\"\n", lines, output_path);
            break;
        case Status::output_open_failed:
            say_cannot_open_output(output_path, reason);
            break;
        case Status::output_other_kind:
            say_packed_file_kept(output_path);
            break;
        case Status::no_memory:
            std::printf("Not enough memory to write \"%s\".\n", output_path);
            break;
        // No input is read: every other cause is one of writing the list.
        case Status::write_failed:
        case Status::input_open_failed:
        case Status::input_unreadable:
        case Status::same_file:
        case Status::packed_input:
        case Status::compressed_input:
        case Status::output_exists:
        case Status::read_failed:
        case Status::scratch_failed:
        case Status::beyond_reach:
        case Status::too_many_classes:
        case Status::not_in_order:
        case Status::too_short:
        case Status::digest_mismatch:
        case Status::bad_lead:
        case Status::cut_code:
        case Status::input_changed:
        case Status::damaged_blocks:
        case Status::no_room:
        case Status::ended_before_numbers:
            say_cannot_write(output_path, reason);
            break;
    }
}

// Tells what is wrong with the arguments, if anything: true when they may be used.
bool arguments_usable(const char* digits_text, int digits, const char* output_path,
                      int count, char** bounds) {
    if (digits == 0) {
        std::printf("\"%s\" is no digit count to write: give one from 1 to %d. Nothing was "
                    "written.\n",
                    digits_text, kMaxPositionDigits);
        return false;
    }
    if (count != 0 && count != 2) {
        std::printf("Give <from> and <to> both, or neither, after \"%s\". Nothing was "
                    "written.\n",
                    output_path);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (!decimal(bounds[i])) {
            std::printf("\"%s\" is no bound of the classes to write: give it in decimal "
                        "digits. Nothing was written.\n",
                        bounds[i]);
            return false;
        }
    }
    if (count == 2 && above(bounds[0], bounds[1])) {
        std::printf("\"%s\" lies above \"%s\": give the lower bound first. Nothing was "
                    "written.\n",
                    bounds[0], bounds[1]);
        return false;
    }
    return true;
}

}  // namespace

void write_work_list(const char* digits_text, const char* output_path, int bound_count,
                     char** bounds) {
    const int digits = parse_digits(digits_text);
    std::printf("writing the classes of %s digits to \"%s\"...\n\n", digits_text, output_path);
    if (!arguments_usable(digits_text, digits, output_path, bound_count, bounds)) {
        finish_run();
        return;
    }
    MemberRange range;
    if (bound_count == 2) range = {bounds[0], bounds[1]};
    std::uint64_t lines = 0;
    int reason = 0;
    const Status status = telling_shortage(
        [&] { return write_list(digits, range, output_path, &lines, &reason); });
    report(status, output_path, lines, reason);
    finish_run();
}

}  // namespace zentrok
