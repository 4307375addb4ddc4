// The safe output: a temporary file beside the path, synced and renamed into place, and
// removed unless it got there.
#include <zentrok/safe_output.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "output/output_system.h"

namespace zentrok {

namespace {

// The room for a temporary file's name: the longest path a system takes.
constexpr std::size_t kNameRoom = 4096;

OutputCalls& system_calls() {
    static OutputCalls system;
    return system;
}

// Whether anything is at `path`, a dangling link too. Allocates nothing that throws.
bool something_at(const char* path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

// Closes `file` through `calls`, keeping errno, the cause of a failure told before it.
void close_keeping_cause(OutputCalls* calls, std::FILE* file) {
    const int cause = errno;
    calls->close(file);
    errno = cause;
}

}  // namespace

std::FILE* OutputCalls::create_beside(const char* path, const char* tag, char* name,
                                      std::size_t room, int* descriptor) {
    return create_file_beside(path, tag, name, room, descriptor);
}
bool OutputCalls::sync(std::FILE* file) { return sync_file(file); }
bool OutputCalls::close(std::FILE* file) { return std::fclose(file) == 0; }
bool OutputCalls::replace(const char* from, const char* to) { return replace_file(from, to); }
bool OutputCalls::rename_new(const char* from, const char* to) { return rename_to_new(from, to); }
bool OutputCalls::sync_folder_of(const char* path) { return sync_folder(path); }
bool OutputCalls::remove(const char* path) { return remove_file(path); }

SafeOutput::SafeOutput(OutputCalls* calls) : calls_(calls != nullptr ? calls : &system_calls()) {}

SafeOutput::~SafeOutput() {
    if (file_ != nullptr) calls_->close(file_);
    if (held_) calls_->remove(names_);
    std::free(names_);
}

const char* SafeOutput::temporary_name() const {
    return held_ ? names_ : nullptr;
}

Status SafeOutput::open(const char* path, Replace replace, const char* tag) {
    if (names_ != nullptr) return Status::write_failed;
    replace_ = replace;
    if (replace == Replace::no && something_at(path)) return Status::output_exists;
    const std::size_t path_size = std::strlen(path) + 1;
    names_ = static_cast<char*>(std::malloc(kNameRoom + path_size));
    if (names_ == nullptr) return Status::no_memory;
    char* target = names_ + kNameRoom;
    std::memcpy(target, path, path_size);
    target_ = target;
    int descriptor = -1;
    errno = 0;
    file_ = calls_->create_beside(path, tag, names_, kNameRoom, &descriptor);
    if (file_ == nullptr) return errno == ENOMEM ? Status::no_memory : Status::write_failed;
    held_ = true;
    sink_ = FileSink(file_);
    return Status::ok;
}

Status SafeOutput::commit() {
    const Status finished = finish();
    return finished == Status::ok ? place() : finished;
}

Status SafeOutput::finish() {
    if (file_ == nullptr || finished_) return Status::write_failed;
    std::FILE* file = file_;
    file_ = nullptr;
    // A write that failed in a flush of its own left only the stream's error indicator:
    // the file lacks those bytes.
    if (std::ferror(file)) {
        close_keeping_cause(calls_, file);
        return Status::write_failed;
    }
    if (!calls_->sync(file)) {
        close_keeping_cause(calls_, file);
        return Status::write_failed;
    }
    if (!calls_->close(file)) return Status::write_failed;
    finished_ = true;
    return Status::ok;
}

Status SafeOutput::place() {
    if (!finished_ || !held_) return Status::write_failed;
    const bool renamed = replace_ == Replace::yes ? calls_->replace(names_, target_)
                                                  : calls_->rename_new(names_, target_);
    if (!renamed) {
        const int cause = errno;
        if (replace_ == Replace::no && something_at(target_)) return Status::output_exists;
        errno = cause;
        return Status::write_failed;
    }
    held_ = false;
    folder_synced_ = calls_->sync_folder_of(target_);
    folder_error_ = folder_synced_ ? 0 : errno;
    return Status::ok;
}

void SafeOutput::keep() {
    if (file_ != nullptr) calls_->close(file_);
    file_ = nullptr;
    held_ = false;
}

}  // namespace zentrok
