#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/platform.h"

namespace zentrok {

// The KERNEL32 services we ask for, declared here by their documented signatures so that
// no platform header is needed.
extern "C" {
__declspec(dllimport) void* __stdcall GetCurrentProcess(void);
__declspec(dllimport) int __stdcall SetProcessAffinityMask(void* process, std::uintptr_t mask);
__declspec(dllimport) int __stdcall SetPriorityClass(void* process, unsigned long priority_class);
__declspec(dllimport) int __stdcall MoveFileExA(const char* from, const char* to,
                                                unsigned long flags);
__declspec(dllimport) int __stdcall DeleteFileA(const char* path);
__declspec(dllimport) int __stdcall SetConsoleCtrlHandler(int(__stdcall* handler)(unsigned long),
                                                          int add);
}

namespace {

constexpr std::uintptr_t kSecondProcessor = 2;
constexpr unsigned long kAboveNormalPriorityClass = 0x8000;
constexpr unsigned long kMoveFileReplaceExisting = 0x1;
constexpr unsigned long kMoveFileWriteThrough = 0x8;

void (*interrupt_cleanup)() = nullptr;

// Ctrl-C, Ctrl-Break, closing the console, logging off, shutting down: the handler runs
// on a thread of its own while the run goes on. Windows removes no file that is open, so
// the streams are closed first (the run's next write then fails, or the process ends
// first); the next handler, the system's, ends the process.
int __stdcall on_console_event(unsigned long) {
    _fcloseall();
    if (interrupt_cleanup != nullptr) interrupt_cleanup();
    return 0;
}

}  // namespace

void place_process() {
    (void)SetProcessAffinityMask(GetCurrentProcess(), kSecondProcessor);
    (void)SetPriorityClass(GetCurrentProcess(), kAboveNormalPriorityClass);
}

int names_open_file(std::FILE*, const char* opened_path, const char* path) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(opened_path, path, error);
    return !error && same ? 1 : 0;
}

int written_in_place(const char* path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)
               ? 1
               : 0;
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

int sync_file(std::FILE* file) {
    if (std::fflush(file) != 0) return -1;
    return _commit(_fileno(file)) == 0 ? 0 : -1;
}

int replace_file(const char* from, const char* to) {
    return MoveFileExA(from, to, kMoveFileReplaceExisting | kMoveFileWriteThrough) != 0 ? 0 : -1;
}

int remove_file(const char* path) {
    return DeleteFileA(path) != 0 ? 0 : -1;
}

void on_interrupt(void (*cleanup)()) {
    interrupt_cleanup = cleanup;
    (void)SetConsoleCtrlHandler(on_console_event, 1);
}

}  // namespace zentrok
