// The entry: banner, process placement, the argument check and one driver run.
#include <cstdio>
#include <cstdlib>

#include <zentrok/version.h>

#include "cli/drivers.h"
#include "cli/file_policy.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"

using namespace zentrok;

namespace {

constexpr const char* kVersion = "v" ZENTROK_VERSION_STRING;

// Which argument after the mode names the output: the second, the last, or none.
enum class Output { none, second, last };

// One row a mode: the letter of the first argument (either case), the arguments it needs
// at the least after the mode, the driver, its line of the usage text ("" for the modes
// of the usage text's first line) and its output argument.
struct Mode {
    char letter;
    int arguments;
    void (*run)(int count, char** arguments);
    const char* usage;
    Output output;
};

void run_pack(int, char** arguments) { compress_list(arguments[0], arguments[1]); }
void run_unpack(int, char** arguments) { expand_list(arguments[0], arguments[1]); }
// A packed file is converted, anything else packed as a list; the words after the output
// give the search record.
void run_compact(int count, char** arguments) {
    const RecordArguments record{arguments + 2, static_cast<std::size_t>(count - 2)};
    if (holds_packed_file(arguments[0])) {
        convert_packed(arguments[0], arguments[1], PackedForm::compact, record);
    } else {
        compress_list(arguments[0], arguments[1], kDefaultStoreBudget, PackedForm::compact, record);
    }
}
void run_standard(int, char** arguments) {
    convert_packed(arguments[0], arguments[1], PackedForm::standard);
}
void run_list(int, char** arguments) { list_classes(arguments[0]); }
void run_query(int count, char** arguments) { query_classes(arguments[0], count - 1, arguments + 1); }
void run_members(int count, char** arguments) {
    write_members_list(arguments[0], arguments[1], count >= 3 ? arguments[2] : nullptr);
}

void run_work(int count, char** arguments) {
    write_work_list(arguments[0], arguments[1], count - 2, arguments + 2);
}

template <Combination how>
void run_combine(int count, char** arguments) {
    const auto inputs = static_cast<std::size_t>(count - 1);
    combine_files(how, arguments, inputs, arguments[inputs]);
}

constexpr Mode kModes[] = {
    {'a', 2, run_pack, "", Output::second},
    {'d', 2, run_unpack, "", Output::second},
    {'c', 2, run_compact,
     "        zentrok.exe c <list.txt|packed.ztk> <out.ztk> [<range> ...] [cap=<steps>]\n",
     Output::second},
    {'s', 2, run_standard, "        zentrok.exe s <packed.ztk> <out.ztk>\n", Output::second},
    {'l', 1, run_list, "        zentrok.exe l <packed.ztk>\n", Output::none},
    {'q', 2, run_query, "        zentrok.exe q <packed.ztk> <number> [<number> ...]\n", Output::none},
    {'e', 2, run_members, "        zentrok.exe e <packed.ztk> <list.txt> [<largest>]\n", Output::second},
    {'m', 3, run_combine<Combination::merge>,
     "        zentrok.exe m <a.ztk> <b.ztk> [<more.ztk> ...] <out.ztk>\n", Output::last},
    {'i', 3, run_combine<Combination::intersect>,
     "        zentrok.exe i <a.ztk> <b.ztk> [<more.ztk> ...] <out.ztk>\n", Output::last},
    {'x', 3, run_combine<Combination::subtract>,
     "        zentrok.exe x <a.ztk> <b.ztk> [<more.ztk> ...] <out.ztk>\n", Output::last},
    {'w', 2, run_work, "        zentrok.exe w <digits> <list.txt> [<from> <to>]\n", Output::second},
};

// The mode that the arguments choose and give enough arguments for, or null.
const Mode* chosen_mode(int argc, char** argv) {
    const char letter = argc >= 2 ? argv[1][0] : '\0';
    for (const Mode& mode : kModes) {
        if (letter != mode.letter && letter != mode.letter - 'a' + 'A') continue;
        return argc - 2 >= mode.arguments ? &mode : nullptr;
    }
    return nullptr;
}

void print_usage() {
    std::fputs("USAGE:  zentrok.exe {a,d} <file.in> <file.out>\n", stdout);
    for (const Mode& mode : kModes) std::fputs(mode.usage, stdout);
    std::fputs("\n\n", stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // Each line reaches a log or a pipe as it is printed, also of a run that is stopped.
    write_console_by_lines();
    const Mode* mode = chosen_mode(argc, argv);
    // A run whose output is the standard output tells its console on the standard error.
    if (mode != nullptr && mode->output != Output::none) {
        route_console_for(mode->output == Output::second ? argv[3] : argv[argc - 1]);
    }
    std::printf("\n\nZentrok utility %s\n\n", kVersion);
    place_process();
    if (mode == nullptr) {
        print_usage();
        return 0;
    }
    mode->run(argc - 2, argv + 2);
    std::printf("\n\n");
    return 0;
}
