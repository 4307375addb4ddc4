// The small search that made the sample list: every n from 1 to a limit whose
// reverse-and-add steps reach no palindrome within a cap is a Lychrel candidate.
//
//   lychrel_search [limit [cap]]     every n from 1 to limit; defaults 100000 and 200
//   lychrel_search LO-HI [cap]       every n from LO to HI
//   lychrel_search - [cap]           one number per class: each number of the standard
//                                    input (a work list of zentrok w), and for each
//                                    candidate every member of its class
//
// Prints the candidates one a line: ascending over a range, class by class (each class
// ascending) over a work list.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "examples/reverse_and_add.h"

namespace {

// Numbers whose digit pairs (first with last, second with second-to-last, ...) have the
// same sums, and the same middle digit, reach the same number after one step: their
// candidate test is one. Prints them in increasing order, choosing the leading digit of
// each pair from the outermost in.
void print_members(const std::string& number) {
    const std::size_t count = number.size();
    std::string member = number;
    auto choose = [&](auto&& self, std::size_t pair) -> void {
        if (pair == count / 2) {
            std::printf("%s\n", member.c_str());
            return;
        }
        const int sum = (number[pair] - '0') + (number[count - 1 - pair] - '0');
        const int lowest = sum > 9 ? sum - 9 : (pair == 0 ? 1 : 0);
        const int highest = sum < 9 ? sum : 9;
        for (int lead = lowest; lead <= highest; ++lead) {
            member[pair] = static_cast<char>('0' + lead);
            member[count - 1 - pair] = static_cast<char>('0' + sum - lead);
            self(self, pair + 1);
        }
    };
    choose(choose, 0);
}

void search_range(std::uint64_t low, std::uint64_t high, unsigned cap) {
    for (std::uint64_t n = low;; ++n) {
        if (lychrel::is_candidate(n, cap)) std::printf("%" PRIu64 "\n", n);
        if (n == high) break;
    }
}

bool search_work_list(unsigned cap) {
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        std::uint64_t n = 0;
        if (!lychrel::parse(line, &n) || n == 0) return false;
        if (lychrel::is_candidate(n, cap)) print_members(std::to_string(n));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t low = 1;
    std::uint64_t high = 100000;
    std::uint64_t cap = 200;
    const char* first = argc > 1 ? argv[1] : "100000";
    const bool work_list = std::strcmp(first, "-") == 0;
    const char* dash = work_list ? nullptr : std::strchr(first, '-');
    bool usable = argc <= 3 && (argc <= 2 || (lychrel::parse(argv[2], &cap) && cap <= 100000));
    if (usable && dash != nullptr) {
        const std::string lower(first, dash);
        usable = lychrel::parse(lower.c_str(), &low) && lychrel::parse(dash + 1, &high) &&
                 low >= 1 && low <= high;
    } else if (usable && !work_list) {
        usable = lychrel::parse(first, &high);
    }
    if (usable && work_list) usable = search_work_list(static_cast<unsigned>(cap));
    if (!usable) {
        std::fprintf(stderr, "usage: lychrel_search [limit [cap]] | LO-HI [cap] | - [cap]\n");
        return 1;
    }
    if (!work_list && high >= low) search_range(low, high, static_cast<unsigned>(cap));
    return 0;
}
