// Mode l: the packed file checked and decoded, and its classes tallied per digit count
// without writing anything.
#include <cinttypes>
#include <cstdio>

#include <zentrok/classes.h>
#include <zentrok/query.h>
#include <zentrok/packed_file.h>
#include <zentrok/search_record.h>

#include "cli/drivers.h"
#include "cli/packed_reading.h"

namespace zentrok {

namespace {

// The buffer is printed through "%.*s" by the length that smallest_member_text returns, so the
// text needs no terminator.
void print_member(const char* label, std::uint64_t position) {
    char text[kMaxMemberDigits];
    const std::size_t digits = smallest_member_text(position, text);
    std::printf("%s%.*s\n", label, static_cast<int>(digits), text);
}

// One pass prints the rows and sums the total as it goes. Digit counts without a class get no row,
// so a list with classes of 3 and 5 digits shows two rows and the total.
void print_table(const ClassTable& table) {
    std::printf("%6s  %12s  %31s\n", "Digits", "Classes", "Numbers");
    ClassTable::Row total;
    bool counted = true;  // class sizes are known up to kMaxPositionDigits digits
    for (int digits = 1; digits <= kMaxReachedDigits; ++digits) {
        const ClassTable::Row& row = table.rows[digits];
        if (row.classes == 0) continue;
        total.classes += row.classes;
        total.numbers.add(row.numbers);
        if (digits <= kMaxPositionDigits) {
            std::printf("%6d  %12" PRIu64 "  %31s\n", digits, row.classes,
                        row.numbers.decimal().c_str());
        } else {
            // One row without a known size makes the sum of the numbers incomplete, so the total
            // line shows "-" as well. The sum of the classes still holds.
            counted = false;
            std::printf("%6d  %12" PRIu64 "  %31s\n", digits, row.classes, "-");
        }
    }
    std::printf("%6s  %12" PRIu64 "  %31s\n", "Total", total.classes,
                counted ? total.numbers.decimal().c_str() : "-");
    // With no code tallied there is no lowest or highest class to name.
    if (table.codes != 0) {
        print_member("Lowest class:  ", table.lowest);
        print_member("Highest class: ", table.highest);
    }
}

// The record under the table: one range a line, the ranges of numbers first, then those
// of classes, each kind in increasing order, then the cap.
void print_record(const SearchRecord& record) {
    std::printf("\nSearch record:\n");
    for (const RangeKind kind : {RangeKind::numbers, RangeKind::classes}) {
        for (const RecordRange& range : record.ranges(kind)) {
            char text[kMaxRangeText];
            const std::size_t size = text_of_range(kind, range, text);
            std::printf("  %-8s %.*s\n", kind == RangeKind::numbers ? "numbers" : "classes",
                        static_cast<int>(size), text);
        }
    }
    // Both kinds must be empty for this line; a record with ranges of one kind alone has already
    // been printed above.
    if (record.number_ranges().empty() && record.class_ranges().empty()) {
        std::printf("  no range: it covers no number\n");
    }
    // A cap of 0 stands for none recorded, not for a search of zero steps.
    if (record.cap() == 0) {
        std::printf("  no cap recorded\n");
    } else {
        std::printf("  %-8s %" PRIu64 " step%s\n", "cap", record.cap(), record.cap() == 1 ? "" : "s");
    }
}

}  // namespace

// tally_classes fills the table while the file is read, and the printing is handed to
// report_read_once as a callback together with the outcome. The table and run must therefore
// outlive both calls. The record is optional and is tested before it is printed.
void list_classes(const char* input_path) {
    std::printf("checking \"%s\"...\n\n", input_path);
    ClassTable table;
    ReadOnce run;
    const Outcome outcome = telling_shortage([&] {
        const auto tally = [&](PositionSource* source) { return tally_classes(source, &table); };
        return read_packed_once(input_path, tally, &run);
    });
    report_read_once(Mode::l, outcome, input_path, run, [&] {
        print_table(table);
        if (run.record) print_record(*run.record);
        std::printf("\nChecked %" PRIu64 " Lychrels in \"%s\"\n", run.codes, input_path);
    });
    finish_run();
}

}  // namespace zentrok
