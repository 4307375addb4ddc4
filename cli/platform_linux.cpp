#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/platform.h"
#include "output/output_system.h"

namespace zentrok {

namespace {

void (*interrupt_cleanup)() = nullptr;

// The signals that end the process by default and come from outside the run's own
// instructions (a fault such as SIGSEGV is left to its default, and to the sanitizers).
constexpr int kInterrupts[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                               SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGABRT};

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kInterrupts) sigaddset(&set, signal_number);
    return set;
}

void on_signal(int signal_number) {
    if (interrupt_cleanup != nullptr) interrupt_cleanup();
    ::signal(signal_number, SIG_DFL);
    // Delivered once this handler returns, when the signal is no longer blocked.
    ::raise(signal_number);
}

}  // namespace

void place_process() {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(1, &set);
    (void)sched_setaffinity(0, sizeof set, &set);
    // Above normal is one step up from normal; on Linux that is a lower nice value.
    (void)setpriority(PRIO_PROCESS, 0, -5);
}

PathKind path_kind(const char* path) {
    struct stat path_stat;
    if (stat(path, &path_stat) != 0) return PathKind::missing;
    if (S_ISREG(path_stat.st_mode)) return PathKind::regular;
    if (S_ISDIR(path_stat.st_mode)) return PathKind::folder;
    return S_ISFIFO(path_stat.st_mode) ? PathKind::pipe : PathKind::other;
}

std::FILE* move_console_to_standard_error() {
    std::fflush(stdout);
    const int data = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (data < 0) return nullptr;
    std::FILE* stream = fdopen(data, "wb");
    if (stream == nullptr || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        if (stream != nullptr) std::fclose(stream);
        else close(data);
        return nullptr;
    }
    return stream;
}

std::FILE* open_standard_input(const char* mode, bool* regular, bool* pipe) {
    struct stat status {};
    if (fstat(STDIN_FILENO, &status) != 0) return nullptr;
    *regular = S_ISREG(status.st_mode);
    *pipe = S_ISFIFO(status.st_mode);
    const int input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (input < 0) return nullptr;
    std::FILE* stream = fdopen(input, mode);
    if (stream == nullptr) close(input);
    return stream;
}

void write_console_by_lines() {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    // A console whose reader is gone makes the writes fail instead of ending the run.
    ::signal(SIGPIPE, SIG_IGN);
}

bool names_open_file(std::FILE* opened, const char*, const char* path) {
    struct stat open_stat;
    struct stat path_stat;
    if (fstat(fileno(opened), &open_stat) != 0 || stat(path, &path_stat) != 0) return false;
    return open_stat.st_dev == path_stat.st_dev && open_stat.st_ino == path_stat.st_ino;
}

bool written_in_place(const char* path) {
    struct stat path_stat;
    if (stat(path, &path_stat) == 0 && !S_ISREG(path_stat.st_mode)) return true;
    // The names of descriptors live under /proc (/dev/fd is a link to /proc/self/fd).
    char resolved[PATH_MAX];
    const ssize_t length = readlink(path, resolved, sizeof resolved - 1);
    if (length > 0) {
        resolved[length] = '\0';
        if (std::strncmp(resolved, "/proc/", 6) == 0) return true;
    }
    const std::string folder = folder_of(path);
    return realpath(folder.c_str(), resolved) != nullptr && std::strncmp(resolved, "/proc/", 6) == 0;
}

std::string link_target(const char* path) {
    std::string name(path);
    // As many links as the system itself follows before it reports a loop.
    for (int hop = 0; hop < 40; ++hop) {
        char target[PATH_MAX];
        const ssize_t length = readlink(name.c_str(), target, sizeof target - 1);
        if (length < 0) return name;
        target[length] = '\0';
        if (target[0] == '/' || name.find('/') == std::string::npos) {
            name = target;
        } else {
            name = folder_of(name) + "/" + target;
        }
    }
    return {};
}

bool may_follow_links(const char* path) {
    // The path is walked a name at a time, each link replaced by its target, so that the
    // folder holding every link is known; `walked` holds no link.
    std::string walked = path[0] == '/' ? "" : ".";
    std::string rest = path;
    int links = 0;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string name = rest.substr(0, slash);
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
        if (name.empty() || name == ".") continue;
        const std::string next = walked + "/" + name;
        struct stat link_stat;
        // What does not exist leads nowhere further.
        if (lstat(next.c_str(), &link_stat) != 0) return true;
        if (!S_ISLNK(link_stat.st_mode)) {
            walked = next;
            continue;
        }
        // As many links as the system itself follows before it reports a loop.
        if (++links > 40) {
            errno = ELOOP;
            return false;
        }
        struct stat folder_stat;
        if (stat(walked.empty() ? "/" : walked.c_str(), &folder_stat) != 0) return true;
        const bool shared = (folder_stat.st_mode & S_ISVTX) != 0 && (folder_stat.st_mode & S_IWOTH) != 0;
        if (shared && link_stat.st_uid != geteuid() && link_stat.st_uid != folder_stat.st_uid) {
            errno = EACCES;
            return false;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(next.c_str(), target, sizeof target - 1);
        if (length < 0) return true;
        target[length] = '\0';
        if (target[0] == '/') walked.clear();
        rest = rest.empty() ? std::string(target) : std::string(target) + "/" + rest;
    }
    return true;
}

bool file_present(const char* path) {
    struct stat path_stat;
    return lstat(path, &path_stat) == 0;
}

bool may_write(const char* path) {
    // The effective identity decides, as it does for an open.
    return faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

bool keeps_its_file(const char* path) {
    struct stat file_stat;
    struct stat folder_stat;
    if (stat(path, &file_stat) != 0) return false;
    if (file_stat.st_nlink > 1) return true;
    return stat(folder_of(path).c_str(), &folder_stat) == 0 && folder_stat.st_dev != file_stat.st_dev;
}

bool room_for_copy(const char* path) {
    struct stat file_stat;
    struct statvfs system_stat;
    if (stat(path, &file_stat) != 0 || statvfs(folder_of(path).c_str(), &system_stat) != 0) {
        return true;
    }
    const auto room = static_cast<unsigned long long>(system_stat.f_bavail) * system_stat.f_frsize;
    return room >= static_cast<unsigned long long>(file_stat.st_size);
}

bool file_system_room(std::FILE* file, std::uint64_t* room) {
    struct stat file_stat;
    struct statvfs system_stat;
    const int fd = fileno(file);
    if (fstat(fd, &file_stat) != 0 || !S_ISREG(file_stat.st_mode) ||
        fstatvfs(fd, &system_stat) != 0) {
        return false;
    }
    *room = static_cast<std::uint64_t>(system_stat.f_bavail) * system_stat.f_frsize;
    return true;
}

namespace {

// Copies every extended attribute of `path` to `fd`; the ACL is the attribute
// system.posix_acl_access. 0, or -1 when one cannot be read or set.
bool copy_attributes(const char* path, int fd) {
    const ssize_t list_size = listxattr(path, nullptr, 0);
    if (list_size < 0) return errno == ENOTSUP;
    std::vector<char> names(static_cast<std::size_t>(list_size) + 1);
    const ssize_t listed = listxattr(path, names.data(), names.size());
    if (listed < 0) return false;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
        const char* attribute = names.data() + at;
        at += std::strlen(attribute) + 1;
        const ssize_t size = getxattr(path, attribute, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size) + 1);
        const ssize_t got = getxattr(path, attribute, value.data(), value.size());
        if (got < 0 || fsetxattr(fd, attribute, value.data(), static_cast<std::size_t>(got), 0) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool copy_metadata(std::FILE* file, const char* path) {
    const int fd = fileno(file);
    struct stat old_stat;
    if (stat(path, &old_stat) != 0) {
        const mode_t mask = umask(0);
        umask(mask);
        return fchmod(fd, 0666 & ~mask) == 0;
    }
    struct stat new_stat;
    if (fstat(fd, &new_stat) != 0) return false;
    // A file whose owner or group cannot be kept is written over in place instead, so a
    // set-user or set-group bit never lands on a file of another owner. The mode comes
    // after the owner: a change of owner clears those bits.
    if ((new_stat.st_uid != old_stat.st_uid || new_stat.st_gid != old_stat.st_gid) &&
        fchown(fd, old_stat.st_uid, old_stat.st_gid) != 0) {
        return false;
    }
    if (fchmod(fd, old_stat.st_mode & 07777) != 0) return false;
    return copy_attributes(path, fd);
}

void start_writeback(std::FILE* file, std::uint64_t offset, std::uint64_t size) {
    if (std::fflush(file) != 0) return;
    sync_file_range(fileno(file), static_cast<off64_t>(offset), static_cast<off64_t>(size),
                    SYNC_FILE_RANGE_WRITE);
}

void reserve_space(std::FILE* file, std::uint64_t size) {
    if (size == 0 || size > static_cast<std::uint64_t>(INT64_MAX)) return;
    (void)fallocate(fileno(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off64_t>(size));
}

std::FILE* open_to_write_over(const char* path) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // A stream made on a descriptor cuts nothing, whatever its mode.
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int cause = errno;
        close(fd);
        errno = cause;
    }
    return file;
}

bool length_of(std::FILE* file, std::uint64_t* size) {
    struct stat file_stat;
    if (std::fflush(file) != 0 || fstat(fileno(file), &file_stat) != 0) return false;
    *size = static_cast<std::uint64_t>(file_stat.st_size);
    return true;
}

bool secure_room(std::FILE* file, std::uint64_t size) {
    if (size == 0) return true;
    if (size > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    const int fd = fileno(file);
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off64_t>(size)) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    // A file system that allocates no blocks ahead: the C library writes a zero byte into
    // each block that has none, growing the file, which is cut back should that fail.
    struct stat before;
    if (fstat(fd, &before) != 0) return false;
    const int failed = posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (failed == 0) return true;
    struct stat after;
    if (fstat(fd, &after) == 0 && after.st_size != before.st_size) {
        (void)ftruncate(fd, before.st_size);
    }
    errno = failed;
    return false;
}

bool cut_to(std::FILE* file, std::uint64_t size) {
    if (size > static_cast<std::uint64_t>(INT64_MAX)) {
        errno = EFBIG;
        return false;
    }
    return std::fflush(file) == 0 && ftruncate(fileno(file), static_cast<off_t>(size)) == 0;
}

void remove_open_file(int, const char* path) {
    unlink(path);
}

void on_interrupt(void (*cleanup)()) {
    interrupt_cleanup = cleanup;
    struct sigaction action {};
    action.sa_handler = on_signal;
    // One handler at a time: another interruption waits until the first has ended the run.
    action.sa_mask = interrupt_set();
    for (const int signal_number : kInterrupts) {
        // A signal ignored from the start (nohup, a background job) stays ignored, and one
        // that the caller handles itself (a host process's timer) stays the caller's.
        struct sigaction previous;
        if (sigaction(signal_number, nullptr, &previous) != 0 ||
            (previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
            continue;
        }
        sigaction(signal_number, &action, nullptr);
    }
    // A closed pipe or a file size limit makes the write fail instead of ending the run.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

void hold_interrupts() {
    const sigset_t set = interrupt_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void release_interrupts() {
    const sigset_t set = interrupt_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace zentrok
