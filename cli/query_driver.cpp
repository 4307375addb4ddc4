// Mode q: the packed file checked, and the numbers given on the command line answered in
// one pass over its codes.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <zentrok/classes.h>
#include <zentrok/query.h>
#include <zentrok/packed_file.h>
#include <zentrok/search_record.h>

#include "cli/drivers.h"
#include "cli/packed_reading.h"
#include "seed/seed_record.h"

namespace zentrok {

namespace {

enum class Answer { not_stored, stored, not_a_number, no_class, not_searched };

template <typename T>
using Memory = std::unique_ptr<T[], FreeMemory>;

// From malloc (see FreeMemory).
template <typename T>
T* allocate(std::size_t count) {
    return static_cast<T*>(std::malloc((count == 0 ? 1 : count) * sizeof(T)));
}

struct Querying {
    ReadOnce file;
    Memory<Answer> answers;  // by word
};

// The answer a word gets before the file is read, and in *position the position to look
// for (0, which no file holds, when there is none).
Answer classify(const char* word, std::uint64_t* position) {
    *position = 0;
    const std::size_t length = std::strlen(word);
    if (length == 0) return Answer::not_a_number;
    for (std::size_t i = 0; i < length; ++i) {
        if (word[i] < '0' || word[i] > '9') return Answer::not_a_number;
    }
    std::size_t first = 0;
    while (first < length && word[first] == '0') ++first;
    if (first == length) return Answer::no_class;
    const std::size_t digits = length - first;
    // A number without a 64-bit position has its class in no file.
    if (digits <= static_cast<std::size_t>(kMaxReachedDigits)) {
        const auto* text = reinterpret_cast<const unsigned char*>(word) + first;
        position_of_digits(text, digits, position);
        // UINT64_MAX stands for the last position and for none: the seed tells which.
        if (*position == UINT64_MAX) {
            SeedRecord seed;
            seed_of_digits(text, digits, &seed);
            if (!seed_position(&seed, position)) *position = 0;
        }
    }
    return Answer::not_stored;
}

void print_answers(const Querying& run, int count, char** words, const char* input) {
    std::uint64_t found = 0;
    for (int i = 0; i < count; ++i) {
        switch (run.answers[static_cast<std::size_t>(i)]) {
            case Answer::stored:
                ++found;
                std::printf("%s: stored\n", words[i]);
                break;
            case Answer::not_stored:
                std::printf("%s: not stored\n", words[i]);
                break;
            case Answer::not_a_number:
                std::printf("%s: not a number\n", words[i]);
                break;
            case Answer::no_class:
                std::printf("%s: no class (no non-zero digit)\n", words[i]);
                break;
            case Answer::not_searched:
                std::printf("%s: not searched\n", words[i]);
                break;
        }
    }
    std::printf("\nFound %" PRIu64 " / %d numbers in \"%s\"\n", found, count, input);
}

Outcome query_file(const char* input, int count, char** words, Querying* run) {
    const auto words_given = static_cast<std::size_t>(count);
    run->answers.reset(allocate<Answer>(words_given));
    const Memory<std::uint64_t> positions(allocate<std::uint64_t>(words_given));
    const Memory<bool> stored(allocate<bool>(words_given));
    if (!run->answers || !positions || !stored) return Status::no_memory;
    for (std::size_t i = 0; i < words_given; ++i) {
        run->answers[i] = classify(words[i], &positions[i]);
    }

    // The answers are told only once the digest is known to be right: the file is read
    // once, so that a pipe will do.
    std::uint64_t codes = 0;
    const Outcome outcome = read_packed_once(
        input,
        [&](PositionSource* source) {
            return match_positions(source, positions.get(), words_given, stored.get(), &codes);
        },
        &run->file);
    // The answers of a file at fault are not told. A word without a position looks for 0,
    // which no file holds.
    if (!outcome.ok()) return outcome;
    for (std::size_t i = 0; i < words_given; ++i) {
        if (stored[i]) run->answers[i] = Answer::stored;
    }
    // Outside what the search covered, neither answer holds.
    if (run->file.record) {
        for (std::size_t i = 0; i < words_given; ++i) {
            const Answer answer = run->answers[i];
            if ((answer == Answer::stored || answer == Answer::not_stored) &&
                !covers_number(*run->file.record, words[i], std::strlen(words[i]))) {
                run->answers[i] = Answer::not_searched;
            }
        }
    }
    return outcome;
}

}  // namespace

void query_classes(const char* input_path, int count, char** numbers) {
    std::printf("querying \"%s\"...\n\n", input_path);
    Querying run;
    const Outcome outcome =
        telling_shortage([&] { return query_file(input_path, count, numbers, &run); });
    report_read_once(Mode::q, outcome, input_path, run.file,
                     [&] { print_answers(run, count, numbers, input_path); });
    finish_run();
}

}  // namespace zentrok
