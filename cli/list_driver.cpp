// Mode l: the packed file checked and decoded, and its classes tallied per digit count
// without writing anything.
#include <cinttypes>
#include <cstdio>

#include <zentrok/classes.h>
#include <zentrok/inspect.h>
#include <zentrok/packed_file.h>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/messages.h"

namespace zentrok {

namespace {

struct Listing {
    PackedCheck check;  // what the check of the packed file found
    ClassTable table;
    bool cut_code = false;  // the file ends in a code cut short, behind its counted ones
};

void print_member(const char* label, std::uint64_t position) {
    char text[kMaxMemberDigits];
    const std::size_t digits = smallest_member_text(position, text);
    std::printf("%s%.*s\n", label, static_cast<int>(digits), text);
}

void print_table(const Listing& run) {
    std::printf("%6s  %12s  %31s\n", "Digits", "Classes", "Numbers");
    ClassTable::Row total;
    bool counted = true;  // class sizes are known up to kMaxPositionDigits digits
    for (int digits = 1; digits <= kMaxReachedDigits; ++digits) {
        const ClassTable::Row& row = run.table.rows[digits];
        if (row.classes == 0) continue;
        total.classes += row.classes;
        total.numbers.add(row.numbers);
        if (digits <= kMaxPositionDigits) {
            std::printf("%6d  %12" PRIu64 "  %31s\n", digits, row.classes,
                        row.numbers.decimal().c_str());
        } else {
            counted = false;
            std::printf("%6d  %12" PRIu64 "  %31s\n", digits, row.classes, "-");
        }
    }
    std::printf("%6s  %12" PRIu64 "  %31s\n", "Total", total.classes,
                counted ? total.numbers.decimal().c_str() : "-");
    if (run.table.codes != 0) {
        print_member("Lowest class:  ", run.table.lowest);
        print_member("Highest class: ", run.table.highest);
    }
}

void report(Outcome outcome, const char* input, const Listing& run) {
    const std::uint64_t codes = run.table.codes;
    if (!outcome.ok()) {
        Told told;
        told.input = input;
        told.check = run.check;
        told.codes = codes;
        say_outcome(Mode::l, outcome, told);
        return;
    }
    say_digest_okay();
    print_table(run);
    std::printf("\nChecked %" PRIu64 " Lychrels in \"%s\"\n", codes, input);
    if (run.cut_code) say_ends_in_cut_code(codes);
}

Outcome list_file(const char* input, Listing* run) {
    // The tally is told only once the digest is known to be right: the file is read once,
    // so that a pipe will do.
    File file;
    const Outcome opened = open_input(input, "rb", true, &file);
    if (!opened.ok()) return opened;
    PackedReader reader(file.get());
    Status status = reader.check_while_reading();
    run->check = check_of(reader);
    if (status != Status::ok) return status;

    ReaderSource source(&reader);
    status = tally_classes(&source, &run->table);
    run->check = check_of(reader);
    run->cut_code = status == Status::cut_code;
    return status == Status::no_memory ? Outcome(status) : verdict_of(source);
}

}  // namespace

void list_classes(const char* input_path) {
    std::printf("checking \"%s\"...\n\n", input_path);
    Listing run;
    const Outcome outcome = telling_shortage([&] { return list_file(input_path, &run); });
    report(outcome, input_path, run);
    finish_run();
}

}  // namespace zentrok
