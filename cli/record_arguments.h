// The search record given on the command line of c, read before any file is opened.
#pragma once

#include <zentrok/search_record.h>

#include <optional>

#include "cli/drivers.h"
#include "cli/file_policy.h"

namespace zentrok {

enum class RecordGiven {
    none,       // no words: the run has no record of its own
    taken,      // *record holds the words' record
    refused,    // the words make no record, and that was told
    no_memory,  // the record could not be held
};

// Reads the words of `given` into *record (parse_record_words), and tells a problem of
// theirs (say_record_words).
RecordGiven take_record_words(RecordArguments given, SearchRecord* record);

// The outcome of `work(record)`, given the record the words of `given` make (null for no
// words), a shortage told as telling_shortage tells it; none when the words were refused
// (that is told already, and nothing was opened).
template <typename Work>
std::optional<Outcome> with_record_words(RecordArguments given, Work&& work) {
    SearchRecord record;
    const RecordGiven words = take_record_words(given, &record);
    if (words == RecordGiven::refused) return std::nullopt;
    return telling_shortage([&]() -> Outcome {
        if (words == RecordGiven::no_memory) return Status::no_memory;
        return work(words == RecordGiven::taken ? &record : nullptr);
    });
}

}  // namespace zentrok
