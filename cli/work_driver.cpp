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

Outcome write_list(int digits, MemberRange range, Told* told, std::uint64_t* lines) {
    const Outcome replaced = check_replaced_kind(told->output, Holds::text_list);
    if (!replaced.ok()) return replaced;
    OutputFile output;
    errno = 0;
    const Outcome made = output.open(told->output);
    told->reason = errno;
    if (!made.ok()) return made;
    LineOutput out{output.stream(), std::vector<char>(kLineBufferSize)};
    const WalkEnd end = walk_smallest_members(digits, range, &LineOutput::take, &out);
    // The arguments were checked before: the walk refuses none of them.
    if (end != WalkEnd::finished || !out.flush()) {
        told->reason = errno;
        return Status::write_failed;
    }
    errno = 0;
    const Outcome committed = output.commit();
    told->reason = errno;
    *lines = out.lines;
    return committed;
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
    Told told;
    told.output = output_path;
    const Outcome outcome =
        telling_shortage([&] { return write_list(digits, range, &told, &lines); });
    if (outcome.ok()) {
        std::printf("Wrote %" PRIu64 " numbers to \"%s\"\n", lines, output_path);
    } else {
        say_outcome(Mode::w, outcome, told);
    }
    finish_run();
}

}  // namespace zentrok
