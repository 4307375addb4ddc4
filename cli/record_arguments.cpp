/*
 * Turns the words into a search record and folds a told problem and a memory shortage into one
 * RecordGiven value.
 */
#include "cli/record_arguments.h"

#include <new>

#include "cli/messages.h"

namespace zentrok {

RecordGiven take_record_words(RecordArguments given, SearchRecord* record) {
    if (given.count == 0) return RecordGiven::none;
    try {
        const RecordWords found = parse_record_words(given.words, given.count, record);
        // Checked before say_record_words, so a shortage goes back untold and with_record_words
        // makes it Status::no_memory.
        if (found.problem == RecordWordProblem::no_memory) return RecordGiven::no_memory;
        return say_record_words(found, *record, given.words) ? RecordGiven::refused
                                                             : RecordGiven::taken;
    } catch (const std::bad_alloc&) {
        return RecordGiven::no_memory;
    }
}

}  // namespace zentrok
