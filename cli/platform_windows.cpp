#include <cstdint>
#include <filesystem>
#include <system_error>

#include "cli/platform.h"

// The three KERNEL32 services the entry asks for, declared here by their documented
// signatures so that no platform header is needed.
extern "C" {
__declspec(dllimport) void* __stdcall GetCurrentProcess(void);
__declspec(dllimport) int __stdcall SetProcessAffinityMask(void* process, std::uintptr_t mask);
__declspec(dllimport) int __stdcall SetPriorityClass(void* process, unsigned long priority_class);
}

namespace {
constexpr std::uintptr_t kSecondProcessor = 2;
constexpr unsigned long kAboveNormalPriorityClass = 0x8000;
}  // namespace

void place_process() {
    (void)SetProcessAffinityMask(GetCurrentProcess(), kSecondProcessor);
    (void)SetPriorityClass(GetCurrentProcess(), kAboveNormalPriorityClass);
}

int paths_name_same_file(const char* a, const char* b) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(a, b, error);
    return !error && same ? 1 : 0;
}

// Large pages on Windows need a privilege that a console tool does not ask for.
void advise_huge_pages(void*, std::size_t) {}
