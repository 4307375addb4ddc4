#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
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

std::FILE* create_file_beside(const char* path, const char* tag, std::string* name) {
    // The C library's exclusive create: a name taken by another file fails and the next
    // suffix is tried.
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(_getpid()) * 2654435761u;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06X", (seed + ++counter * 40503u) & 0xFFFFFFu);
        const std::string candidate = std::string(path) + "." + tag + "-" + suffix;
        const int fd = _open(candidate.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "wb+");
        if (file == nullptr) {
            _close(fd);
            std::remove(candidate.c_str());
            return nullptr;
        }
        *name = candidate;
        return file;
    }
    return nullptr;
}
