/*
 * Turns the outcome of a mode's run into the text the console shows. say_outcome looks up the
 * mode's words and passes them on with either the cause or the status, and the caller's Told
 * supplies the names, counts and system reason that the message quotes. Each case prints its
 * message and returns, while a case that cannot form its message breaks out to the general "Cannot
 * write" or "Cannot read" line. A caller must therefore fill the Told fields that belong to an
 * outcome before it reports that outcome.
 */
#include "cli/messages.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <zentrok/classes.h>

#include "cli/mode_words.h"
#include "format/compact_code.h"

namespace zentrok {

// The reason is an errno value, and 0 means that none is known, which prints nothing. A caller
// that wants a true reason has to clear errno before the call that may fail, as the members driver
// does.
void say_reason(int reason) {
    if (reason != 0) std::printf("(%s)\n", std::strerror(reason));
}

// The format goes to printf as it stands, so it must hold exactly one "%s" and no other
// conversion. It ends in a newline, which puts the reason on a line of its own.
void say_of_file(const char* format, const char* name, int reason) {
    std::printf(format, name);
    say_reason(reason);
}

namespace {

// The line is made whole first: the console is written line by line.
void print_digest(const char* label, const ChunkDigest& digest) {
    // Three characters a byte, two hex digits and a space, and one terminator at the end: a digest
    // of 16 bytes takes 49.
    char hex[sizeof digest.bytes * 3 + 1];
    for (std::size_t i = 0; i < sizeof digest.bytes; ++i) {
        // Each call also writes a terminator, which the next byte's digits overwrite. Byte 1
        // starts at offset 3, just where the terminator of byte 0 stood, and the last one closes
        // the text.
        std::snprintf(hex + 3 * i, sizeof hex - 3 * i, "%02X ", digest.bytes[i]);
    }
    std::printf("%s%s\n", label, hex);
}

void say_digest_mismatch(const ChunkDigest& stored, const ChunkDigest& actual) {
    std::printf("MD5 checksum mismatch...\n");
    print_digest("stored MD5:  ", stored);
    print_digest("actual MD5:  ", actual);
}

// A cause the mode cannot meet: the output not written, or the input not read.
void say_not_done(const Told& told) {
    // With neither name set there is nothing to tell. When both are set the output is the one
    // named.
    if (told.input == nullptr && told.output == nullptr) return;
    if (told.output != nullptr) {
        say_of_file("Cannot write \"%s\".\n", told.output, told.reason);
    } else {
        say_of_file("Cannot read \"%s\".\n", told.input, told.reason);
    }
}

// The reports on a packed file, naming it first when a mode reads several.
void name_input(const ModeWords& words, const Told& told) {
    if (words.several_inputs) std::printf("\"%s\": ", told.input);
}

// A step cap as the command line gives it, or that there is none.
void cap_text(std::uint64_t cap, char (&text)[32]) {
    // The longest text is "cap=" with the 20 digits of the largest 64-bit value, 25 characters
    // with the terminator, so 32 are enough.
    if (cap == 0) {
        std::snprintf(text, sizeof text, "no cap");
    } else {
        std::snprintf(text, sizeof text, "cap=%" PRIu64, cap);
    }
}

// A return means that the message is out; a break leads to say_not_done below. The cases that name
// the output break when there is none, since a null name must not reach printf.
void say_cause(const ModeWords& words, Cause cause, const Told& told) {
    switch (cause) {
        case Cause::none:
            break;
        case Cause::input_open_failed:
            say_of_file("Cannot open \"%s\" for input.\n", told.input, told.reason);
            return;
        case Cause::input_unreadable:
            // A second reading that the input cannot give is no system error, so this message
            // carries no reason line.
            if (told.read_twice) {
                std::printf("Cannot read \"%s\" twice: the standard input and a pipe can be read "
                            "only once.\n",
                            told.input);
            } else {
                say_of_file("Cannot read \"%s\".\n", told.input, told.reason);
            }
            return;
        case Cause::same_file:
            if (told.output == nullptr) break;
            std::printf("Cannot %s \"%s\" onto itself.\n", words.verb, told.output);
            return;
        case Cause::packed_input:
            std::printf("Cannot pack \"%s\": it is a packed file, not a list. Unpack it with d.\n",
                        told.input);
            return;
        // The caller supplies the kind of compression, the advice and the command as text. The
        // command is printed before the input's name and piped into mode a, whose "-" stands for
        // the list.
        case Cause::compressed_input:
            std::printf("Cannot pack \"%s\": it is %s, not a list. %s first, for example "
                        "through a pipe:\n%s \"%s\" | zentrok a - \"%s\"\n",
                        told.input, told.what, told.undo, told.command, told.input, told.output);
            return;
        case Cause::output_open_failed:
            if (told.output == nullptr) break;
            say_of_file("Cannot open \"%s\" for output.\n", told.output, told.reason);
            return;
        case Cause::output_exists:
            if (told.output == nullptr) break;
            std::printf("\"%s\" exists already: the output must be a new file.\n", told.output);
            return;
        case Cause::output_other_kind:
            if (told.output == nullptr) break;
            // The same cause arises in two directions, a packed file over something else or a list
            // over a packed file, and the mode's own output decides which is told.
            if (words.writes_packed) {
                std::printf("Cannot replace \"%s\" with a packed file: it is not one (a list, "
                            "say). Name another output, or remove it first.\n",
                            told.output);
            } else {
                std::printf("Cannot replace \"%s\" with a list: it is a packed file. Name another "
                            "output, or remove it first.\n",
                            told.output);
            }
            return;
        // The size needed is a 128-bit count and is printed through its decimal text, while the
        // free room fits 64 bits. The members driver fills both before it returns this cause.
        case Cause::no_room:
            if (told.output == nullptr) break;
            std::printf("Cannot write \"%s\": the list takes %s bytes, and its file system has "
                        "%" PRIu64 " bytes free. Nothing was written.\n",
                        told.output, told.bytes.decimal().c_str(), told.room);
            return;
        case Cause::count_mismatch:
            // A wrong count is told apart from a wrong digest: modes that report the digest first
            // say that it matched.
            if (words.digest_told) say_digest_okay();
            name_input(words, told);
            // The first number is the codes found, the second the count that the file states; one
            // is unsigned and the other signed, hence the two formats.
            std::printf("Lychrel count mismatch (%" PRIu64 " != %" PRId64 ")\n", told.codes,
                        told.check.count);
            if (words.mismatch_writes_nothing) std::printf("Nothing was written.\n");
            return;
        case Cause::caps_differ: {
            char cap[32];
            char other_cap[32];
            cap_text(told.cap, cap);
            cap_text(told.other_cap, other_cap);
            std::printf("Cannot %s \"%s\" and \"%s\": their searches took different step caps "
                        "(%s and %s).\n",
                        words.verb, told.input, told.other_input, cap, other_cap);
            return;
        }
        case Cause::kinds_mixed: {
            // One character more than the longest range text, and all zero, so the text is
            // terminated at any length and the returned size is not needed.
            char numbers[kMaxRangeText + 1] = {};
            char classes[kMaxRangeText + 1] = {};
            // The range of numbers belongs to told.input and the range of classes to
            // told.other_input, so a caller must fill the two pairs in that order.
            text_of_range(RangeKind::numbers, told.numbers, numbers);
            text_of_range(RangeKind::classes, told.classes, classes);
            std::printf("Cannot %s the search records: the range %s of \"%s\" and the range %s of "
                        "\"%s\" meet where the result cannot be stated as ranges.\n",
                        words.verb, numbers, told.input, classes, told.other_input);
            return;
        }
        case Cause::class_outside_record: {
            // The class is known by its position, which is turned into its smallest member so that
            // the user sees a number.
            char smallest[kMaxMemberDigits];
            const std::size_t digits = smallest_member_text(told.position, smallest);
            std::printf("Cannot convert \"%s\" with the search record given: its class of %.*s "
                        "(the smallest member) has no member within it. Nothing was written.\n",
                        told.input, static_cast<int>(digits), smallest);
            return;
        }
    }
    say_not_done(told);
}

void say_status(const ModeWords& words, Status status, const Told& told) {
    // A mode that reads no input meets only the causes of writing.
    if (told.input == nullptr && status != Status::no_memory) {
        say_not_done(told);
        return;
    }
    switch (status) {
        case Status::read_failed:
            say_of_file("Cannot read \"%s\".\n", told.input, told.reason);
            return;
        case Status::write_failed:
            if (told.output == nullptr) break;
            say_of_file("Cannot write \"%s\".\n", told.output, told.reason);
            return;
        case Status::no_memory:
            std::printf("Not enough memory to %s \"%s\".\n", words.shortage,
                        words.shortage_of_output ? told.output : told.input);
            return;
        case Status::scratch_failed:
            // While the output is being written the temporary file stands beside it, so the output
            // is named; otherwise the input is.
            if (told.writing) {
                std::printf("Cannot write a temporary file beside \"%s\".\n", told.output);
            } else {
                say_of_file("Cannot write a temporary file for \"%s\".\n", told.input, told.reason);
            }
            return;
        // The status has two meanings, chosen by the mode: a seed too high for the gap codes when
        // a list is packed, or classes too long for their members to be written.
        case Status::beyond_reach:
            if (words.packs_list) {
                std::printf("Cannot pack \"%s\": its highest seed lies beyond the reach of the gap "
                            "codes.\n",
                            told.input);
            } else {
                std::printf("\"%s\" holds classes of more than %d digits, whose members cannot be "
                            "written; give a smaller <largest>.\n",
                            told.input, kMaxPositionDigits);
            }
            return;
        case Status::too_many_classes:
            // The limit that was passed depends on what the mode reads and writes, and so does the
            // advice: only a standard list can be sent on to the compact form.
            switch (words.limit) {
                case Limit::standard_list:
                    std::printf("Cannot pack \"%s\": more than %" PRId64 " classes. Pack it in "
                                "the compact form with c.\n",
                                told.input, kMaxCount);
                    return;
                case Limit::compact_list:
                    std::printf("Cannot pack \"%s\": more than %" PRIu64 " classes.\n",
                                told.input, kMaxCompactCount);
                    return;
                case Limit::standard_file:
                    std::printf("Cannot write \"%s\" in the standard form: \"%s\" holds more "
                                "than its %" PRId64 " classes. Keep it in the compact form.\n",
                                told.output, told.input, kMaxCount);
                    return;
                case Limit::output:
                    // This break leaves the inner switch only; the one after it leaves the outer
                    // switch, and say_not_done then names the input.
                    if (told.output == nullptr) break;
                    std::printf("Cannot write \"%s\": more than %" PRId64 " classes.\n",
                                told.output, kMaxCount);
                    return;
            }
            break;
        case Status::ended_before_numbers:
            std::printf("Cannot pack \"%s\": line %" PRIu64 " has no digit and ends the list "
                        "before its first number, with text after it. Remove that line (a "
                        "header, say) and pack again.\n",
                        told.input, told.line);
            return;
        case Status::outside_record:
            std::printf("Cannot pack \"%s\": the number on line %" PRIu64 " (%s) lies outside "
                        "the search record given. Give ranges that cover it, or remove that "
                        "line, and pack again.\n",
                        told.input, told.line, told.number);
            return;
        case Status::too_short:
            std::printf("\"%s\" is too short to be a packed list (%" PRIu64 " bytes).\n",
                        told.input, told.check.head_size);
            return;
        // The only check result here that never says the digest is okay; both digests are shown so
        // that they can be compared.
        case Status::digest_mismatch:
            name_input(words, told);
            say_digest_mismatch(told.check.stored, told.check.actual);
            return;
        case Status::bad_lead:
            if (words.digest_told) say_digest_okay();
            name_input(words, told);
            std::printf("Unknown count in file.\n");
            return;
        // told.codes is the number of classes decoded before the damage, so it tells how far the
        // stream could be read.
        case Status::damaged_blocks:
            if (words.digest_told) say_digest_okay();
            name_input(words, told);
            std::printf("The compact code stream is damaged after its %" PRIu64 " classes.\n",
                        told.codes);
            return;
        case Status::input_changed:
            // Lines sent to the standard output, a device or a pipe cannot be taken back, so the
            // user is told not to use them. The members driver sets lines_out just before it
            // writes, so a change found by its second check still reports that nothing was
            // written.
            if (told.lines_out) {
                std::printf("\"%s\" changed while it was being read; the lines written to "
                            "\"%s\" are not to be used.\n",
                            told.input, told.output);
            } else {
                std::printf("\"%s\" changed while it was being %s; nothing was written.\n",
                            told.input, words.reading);
            }
            return;
        case Status::output_exists:
            // The same event can arrive as a status or as a cause; passing it on keeps one wording
            // and one test for a missing output name.
            say_cause(words, Cause::output_exists, told);
            return;
        // A position out of order is the engine's own fault, and a whole file that ends
        // in a cut code is ok: neither reaches a message.
        case Status::ok:
        case Status::not_in_order:
        case Status::cut_code:
            break;
    }
    say_not_done(told);
}

}  // namespace

// The cause is looked at first, and the status counts only when there is none: Cause::no_room goes
// to say_cause, Status::digest_mismatch to say_status. Call it for a failed outcome only, since an
// ok status would end in say_not_done and print a failure.
void say_outcome(Mode mode, Outcome outcome, const Told& told) {
    const ModeWords& words = words_of(mode);
    if (outcome.cause() != Cause::none) {
        say_cause(words, outcome.cause(), told);
    } else {
        say_status(words, outcome.status(), told);
    }
}

}  // namespace zentrok
