#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/platform.h"
#include "output/output_system.h"

namespace zentrok {

// The KERNEL32 services we ask for, declared here by their documented signatures so that
// no platform header is needed.
extern "C" {
__declspec(dllimport) void* __stdcall GetCurrentProcess(void);
__declspec(dllimport) int __stdcall SetProcessAffinityMask(void* process, std::uintptr_t mask);
__declspec(dllimport) int __stdcall SetPriorityClass(void* process, unsigned long priority_class);
__declspec(dllimport) int __stdcall DeleteFileA(const char* path);
__declspec(dllimport) int __stdcall SetConsoleCtrlHandler(int(__stdcall* handler)(unsigned long),
                                                          int add);
__declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);
// The ULARGE_INTEGER arguments, as the unsigned 64-bit integers they hold.
__declspec(dllimport) int __stdcall GetDiskFreeSpaceExA(const char* folder,
                                                        std::uint64_t* available_to_caller,
                                                        std::uint64_t* total,
                                                        std::uint64_t* free_bytes);
__declspec(dllimport) unsigned long __stdcall GetFinalPathNameByHandleA(void* file, char* path,
                                                                        unsigned long size,
                                                                        unsigned long flags);
}

namespace {

constexpr std::uintptr_t kSecondProcessor = 2;
constexpr unsigned long kAboveNormalPriorityClass = 0x8000;

void (*interrupt_cleanup)() = nullptr;
volatile long interrupts_held = 0;

// Ctrl-C, Ctrl-Break, closing the console, logging off, shutting down: the handler runs
// on a thread of its own while the run goes on, and closing the console gives it a few
// seconds only. It waits (a second at most) while an output is being put in place, then
// removes the temporary files first (remove_open_file closes each one's descriptor: the
// run's next write fails, or the process ends first); the next handler, the system's,
// ends the process.
int __stdcall on_console_event(unsigned long) {
    for (int wait = 0; wait < 100 && interrupts_held != 0; ++wait) Sleep(10);
    if (interrupt_cleanup != nullptr) interrupt_cleanup();
    return 0;
}

// The names that open a device rather than a file, in any folder and with any extension.
bool names_device(const char* path) {
    const char* leaf = path;
    for (const char* at = path; *at != '\0'; ++at) {
        if (*at == '/' || *at == '\\' || *at == ':') leaf = at + 1;
    }
    std::string stem;
    for (const char* at = leaf; *at != '\0' && *at != '.'; ++at) {
        stem += static_cast<char>(std::toupper(static_cast<unsigned char>(*at)));
    }
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    if (stem == "NUL" || stem == "CON" || stem == "PRN" || stem == "AUX") return true;
    return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

void place_process() {
    (void)SetProcessAffinityMask(GetCurrentProcess(), kSecondProcessor);
    (void)SetPriorityClass(GetCurrentProcess(), kAboveNormalPriorityClass);
}

PathKind path_kind(const char* path) {
    struct _stat64 path_stat;
    if (_stat64(path, &path_stat) != 0) return PathKind::missing;
    if ((path_stat.st_mode & _S_IFMT) == _S_IFDIR) return PathKind::folder;
    return (path_stat.st_mode & _S_IFMT) == _S_IFREG ? PathKind::regular : PathKind::other;
}

std::FILE* move_console_to_standard_error() {
    std::fflush(stdout);
    const int data = _dup(1);
    if (data < 0) return nullptr;
    _setmode(data, _O_BINARY);
    std::FILE* stream = _fdopen(data, "wb");
    if (stream == nullptr || _dup2(2, 1) != 0) {
        if (stream != nullptr) std::fclose(stream);
        else _close(data);
        return nullptr;
    }
    return stream;
}

std::FILE* open_standard_input(const char* mode, bool* regular, bool* pipe) {
    struct _stat64 status {};
    if (_fstat64(0, &status) != 0) return nullptr;
    *regular = (status.st_mode & _S_IFMT) == _S_IFREG;
    *pipe = (status.st_mode & _S_IFMT) == _S_IFIFO;
    const int input = _dup(0);
    if (input < 0) return nullptr;
    _setmode(input, std::strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT);
    std::FILE* stream = _fdopen(input, mode);
    if (stream == nullptr) _close(input);
    return stream;
}

void write_console_by_lines() {
    // Windows's C library buffers fully when asked for lines; unbuffered, printf writes
    // once a call.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

bool names_open_file(std::FILE*, const char* opened_path, const char* path) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(opened_path, path, error);
    return !error && same;
}

bool written_in_place(const char* path) {
    if (names_device(path)) return true;
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
}

std::string link_target(const char* path) {
    return path;
}

bool may_follow_links(const char*) {
    // Symbolic links are not followed by hand here (link_target): the system opens them.
    return true;
}

bool file_present(const char* path) {
    return _access(path, 0) == 0;
}

bool may_write(const char* path) {
    // A file marked read-only.
    return _access(path, 2) == 0;
}

bool keeps_its_file(const char*) {
    return false;
}

bool room_for_copy(const char* path) {
    struct _stat64 file_stat;
    if (_stat64(path, &file_stat) != 0) return true;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::uint64_t available = 0;
    std::uint64_t total = 0;
    std::uint64_t free_bytes = 0;
    if (GetDiskFreeSpaceExA(folder.empty() ? nullptr : folder.string().c_str(), &available, &total,
                            &free_bytes) == 0) {
        return true;
    }
    return available >= static_cast<std::uint64_t>(file_stat.st_size);
}

bool file_system_room(std::FILE* file, std::uint64_t* room) {
    const int fd = _fileno(file);
    struct _stat64 file_stat;
    if (_fstat64(fd, &file_stat) != 0 || (file_stat.st_mode & _S_IFMT) != _S_IFREG) return false;
    // The file's own name, and of it the folder with its closing backslash, which is
    // what the free space is asked of.
    std::string name(32768, '\0');
    const unsigned long length = GetFinalPathNameByHandleA(
        reinterpret_cast<void*>(_get_osfhandle(fd)), name.data(),
        static_cast<unsigned long>(name.size()), 0);
    if (length == 0 || length >= name.size()) return false;
    name.resize(length);
    const std::size_t slash = name.find_last_of('\\');
    if (slash == std::string::npos) return false;
    name.resize(slash + 1);
    std::uint64_t available = 0;
    std::uint64_t total = 0;
    std::uint64_t free_bytes = 0;
    if (GetDiskFreeSpaceExA(name.c_str(), &available, &total, &free_bytes) == 0) return false;
    *room = available;
    return true;
}

bool copy_metadata(std::FILE*, const char*) {
    // A new file has the attributes of a new file; an existing one that is read-only has
    // been refused before.
    return true;
}

// Windows has no call that starts the writeback of a range without waiting for it.
void start_writeback(std::FILE*, std::uint64_t, std::uint64_t) {}

void reserve_space(std::FILE*, std::uint64_t) {}

std::FILE* open_to_write_over(const char* path) {
    const int fd = _open(path, _O_WRONLY | _O_BINARY);
    if (fd < 0) return nullptr;
    // A stream made on a descriptor cuts nothing, whatever its mode.
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int cause = errno;
        _close(fd);
        errno = cause;
    }
    return file;
}

bool length_of(std::FILE* file, std::uint64_t* size) {
    struct _stat64 file_stat;
    if (std::fflush(file) != 0 || _fstat64(_fileno(file), &file_stat) != 0) return false;
    *size = static_cast<std::uint64_t>(file_stat.st_size);
    return true;
}

bool secure_room(std::FILE* file, std::uint64_t size) {
    // NTFS writes over a file's clusters in place: only the part beyond its length needs
    // room, which growing the length allocates.
    std::uint64_t length = 0;
    if (!length_of(file, &length)) return false;
    if (size <= length) return true;
    const int fd = _fileno(file);
    const errno_t failed = _chsize_s(fd, static_cast<long long>(size));
    if (failed == 0) return true;
    (void)_chsize_s(fd, static_cast<long long>(length));
    errno = failed;
    return false;
}

bool cut_to(std::FILE* file, std::uint64_t size) {
    if (std::fflush(file) != 0) return false;
    const errno_t failed = _chsize_s(_fileno(file), static_cast<long long>(size));
    if (failed == 0) return true;
    errno = failed;
    return false;
}

void remove_open_file(int descriptor, const char* path) {
    // Windows removes no open file.
    _close(descriptor);
    DeleteFileA(path);
}

void on_interrupt(void (*cleanup)()) {
    interrupt_cleanup = cleanup;
    (void)SetConsoleCtrlHandler(on_console_event, 1);
}

void hold_interrupts() {
    interrupts_held = 1;
}

void release_interrupts() {
    interrupts_held = 0;
}

}  // namespace zentrok
