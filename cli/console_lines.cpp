// The lines the modes print beside their outcome's message: the digest found okay, the
// cut code after the classes, the folder not synced, the content kept, the refusal of a
// search record's words and the record dropped by the standard form; and what the
// check of a packed file found, for those messages.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "cli/messages.h"

namespace zentrok {

void say_folder_not_synced(const char* output, int reason) {
    say_of_file("The folder of \"%s\" could not be synced: the new file is in place, but may "
                "not outlast a power cut.\n",
                output, reason);
}

void say_content_kept(const char* temporary) {
    std::printf("The complete new content is kept in \"%s\".\n", temporary);
}

// The braces fill PackedCheck by position, so the four values must stay in the order of its
// fields. They are taken from the reader as it stands now, and the result holds no pointer to it
// made here.
PackedCheck check_of(const PackedReader& reader) {
    return PackedCheck{reader.head_size(), reader.declared_count(), reader.stored_digest(),
                       reader.actual_digest()};
}

void say_digest_okay() {
    std::printf("MD5 checksum okay\n\n");
}

// The file was accepted, so this is an addition to a closing line and not a failure. The drivers
// pass the number of classes they wrote.
void say_ends_in_cut_code(std::uint64_t classes) {
    std::printf("The file ends in a cut code after its %" PRIu64 " classes.\n", classes);
}

// Returns true when a refusal was printed. False means only that nothing was printed: either the
// words make a record with a range, or memory ran short, which found.problem tells apart. There
// must be at least one word, since words[found.word] is read before the problem is looked at.
bool say_record_words(const RecordWords& found, const SearchRecord& record,
                      const char* const* words) {
    const char* word = words[found.word];
    // "cap=500" is a cap and "10-20" is a range. Two problems below can befall either, and this
    // picks their wording.
    const bool cap = std::strncmp(word, "cap=", 4) == 0;
    switch (found.problem) {
        case RecordWordProblem::none:
            // Each word was fine by itself, yet "cap=1000" alone leaves both lists of ranges empty
            // and is refused here. With a range beside it the function returns false and the run
            // may go on.
            if (!record.number_ranges().empty() || !record.class_ranges().empty()) return false;
            // The first word is the one to name: with no range given and a second cap refused as
            // cap_twice, it can only be the cap.
            std::printf("\"%s\" gives a cap and no range: a search record of no range covers "
                        "no number. Give the ranges searched too.",
                        words[0]);
            break;
        case RecordWordProblem::malformed:
            std::printf("\"%s\" is no range of a search record: give LO-HI for numbers, LO~HI "
                        "for classes or cap=STEPS, in decimal digits.",
                        word);
            break;
        case RecordWordProblem::reversed:
            std::printf("\"%s\" runs from its higher bound to its lower one: give the lower "
                        "bound first.",
                        word);
            break;
        case RecordWordProblem::too_long:
            if (cap) {
                // The limit is 2^64 - 1, written out in the text, while the limit for ranges below
                // is printed from kMaxRecordDigits.
                std::printf("\"%s\" lies above the largest cap, 18446744073709551615 steps.",
                            word);
            } else {
                std::printf("\"%s\" has a bound of more than %d digits, the most a search "
                            "record holds.",
                            word, kMaxRecordDigits);
            }
            break;
        case RecordWordProblem::zero:
            if (cap) {
                std::printf("\"%s\" gives no steps: a cap is 1 step at least (leave it out "
                            "for none).",
                            word);
            } else {
                std::printf("\"%s\" has a bound of zero: a search record holds numbers from 1 "
                            "on.",
                            word);
            }
            break;
        case RecordWordProblem::overlap:
            // The mark between the bounds tells the kind of range: "5~9" holds classes, "5-9"
            // numbers.
            if (std::strchr(word, '~') != nullptr) {
                std::printf("\"%s\" shares classes with \"%s\": give each class once.", word,
                            words[found.other]);
            } else {
                std::printf("\"%s\" shares numbers with \"%s\": give each number once.", word,
                            words[found.other]);
            }
            break;
        case RecordWordProblem::cap_twice:
            std::printf("\"%s\" is a second cap, after \"%s\": give one.", word,
                        words[found.other]);
            break;
        case RecordWordProblem::no_memory:
            return false;
    }
    // Ends the line that a case above began, which is why their texts stop without a line break.
    std::printf(" Nothing was written.\n");
    return true;
}

void say_record_dropped(const char* input) {
    std::printf("The search record of \"%s\" was dropped: the standard form has no room for "
                "one.\n",
                input);
}

}  // namespace zentrok
