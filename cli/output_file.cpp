// The output that appears at its path only once complete, and what the run tells of it
// after the closing line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/file_policy.h"
#include "cli/messages.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "cli/temporary_files.h"

namespace zentrok {

namespace {

// What the end of the run tells after its closing line (finish_run): one temporary file
// kept because it holds the only complete copy of the new content, and an output in place
// whose folder could not be synced.
std::string content_kept;
std::string folder_unsynced;
int folder_reason = 0;

// The status of an output that could not be opened, as errno tells it.
Outcome failed_open() {
    return errno == ENOMEM ? Outcome(Status::no_memory) : Cause::output_open_failed;
}

// Closes `file` keeping errno, the cause of a failure told before it.
void close_keeping_cause(std::FILE* file) {
    const int cause = errno;
    file_calls().close(file);
    errno = cause;
}

}  // namespace

void finish_run() {
    if (!content_kept.empty()) say_content_kept(content_kept.c_str());
    content_kept.clear();
    if (!folder_unsynced.empty()) say_folder_not_synced(folder_unsynced.c_str(), folder_reason);
    folder_unsynced.clear();
    say_temporaries_left();
    std::fflush(stdout);
    release_interrupts();
}

OutputFile::~OutputFile() {
    if (file_ != nullptr && !temporary_) file_calls().close(file_);
}

std::FILE* OutputFile::Calls::create_beside(const char* path, const char* tag, char* name,
                                            std::size_t room, int*) {
    std::FILE* file = create_temporary(path, tag, &slot_);
    if (file == nullptr) return nullptr;
    const std::size_t size = std::strlen(slot_->name) + 1;
    if (size > room) {
        file_calls().close(file);
        remove_temporary(slot_);
        slot_ = nullptr;
        errno = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy(name, slot_->name, size);
    return file;
}

bool OutputFile::Calls::sync(std::FILE* file) { return file_calls().sync(file); }
bool OutputFile::Calls::close(std::FILE* file) { return file_calls().close(file); }

// From the rename until the closing line is printed (finish_run), an interruption waits:
// the run it would end has put its output in place.
bool OutputFile::Calls::replace(const char* from, const char* to) {
    hold_interrupts();
    return file_calls().replace(from, to);
}

bool OutputFile::Calls::rename_new(const char* from, const char* to) {
    hold_interrupts();
    return file_calls().rename_new(from, to);
}

bool OutputFile::Calls::sync_folder_of(const char* path) {
    return file_calls().sync_folder_of(path);
}

bool OutputFile::Calls::remove(const char*) {
    // A file that cannot be removed is told after the closing line.
    if (slot_ != nullptr) remove_temporary(slot_);
    slot_ = nullptr;
    return true;
}

void OutputFile::Calls::forget() {
    if (slot_ != nullptr) forget_temporary(slot_);
    slot_ = nullptr;
}

// A temporary file beside `beside`, which is to be put at that path.
Outcome OutputFile::open_temporary(const char* beside, Replace replace) {
    temporary_.emplace(&calls_);
    const Status opened = temporary_->open(beside, replace, "zentrok");
    if (opened != Status::ok) {
        temporary_.reset();
        if (opened == Status::output_exists) return Cause::output_exists;
        return opened == Status::no_memory ? Outcome(Status::no_memory) : Cause::output_open_failed;
    }
    file_ = temporary_->stream();
    return Status::ok;
}

// A temporary file in the temporary folder (TMPDIR, else the system's), whose complete
// content is then written over the output in place.
Outcome OutputFile::open_in_temporary_folder() {
    const std::string stem = temporary_folder_stem();
    if (stem.empty()) return Cause::output_open_failed;
    return open_temporary(stem.c_str(), Replace::yes);
}

Outcome OutputFile::open(const char* path) {
    install_interrupts();
    if (names_standard_output(path)) {
        file_ = take_standard_output();
        return file_ != nullptr ? Outcome(Status::ok) : Cause::output_open_failed;
    }
    // Another user's link in a shared sticky folder such as /tmp could make the run write
    // any file the caller may write: the kernel's rule for such links holds even where
    // the machine does not set it, as links are followed by hand below.
    if (!may_follow_links(path)) return Cause::output_open_failed;
    if (written_in_place(path)) {
        file_ = std::fopen(path, "wb");
        return file_ != nullptr ? Status::ok : failed_open();
    }
    // A link is written through, as a shell's redirection writes through it: the file
    // replaced is its target, and the temporary file goes beside that.
    target_ = link_target(path);
    if (target_.empty()) {
        errno = ELOOP;
        return Cause::output_open_failed;
    }
    const bool exists = file_present(target_.c_str());
    if (exists && !may_write(target_.c_str())) return Cause::output_open_failed;
    in_place_ = exists && keeps_its_file(target_.c_str());
    // Where the file's own file system has no room for a second copy, the new content is
    // completed in the temporary folder (often on another one) and then written over the
    // file in place.
    if (exists && !file_calls().room_for_copy_of(target_.c_str())) {
        in_place_ = open_in_temporary_folder().ok() || in_place_;
    }
    Outcome opened = Status::ok;
    if (!temporary_) opened = open_temporary(target_.c_str(), Replace::yes);
    if (!temporary_) {
        if (!exists || opened == Outcome(Status::no_memory)) return opened;
        // A folder the caller may not write, or a name too long for a temporary one: the
        // new content is completed elsewhere and then written over the existing file.
        if (!open_in_temporary_folder().ok()) return Cause::output_open_failed;
        in_place_ = true;
    }
    if (!in_place_ && !file_calls().copy_metadata_to(file_, target_.c_str())) {
        if (!exists) return Cause::output_open_failed;
        in_place_ = true;
    }
    return Status::ok;
}

Outcome OutputFile::open_new(const char* path) {
    install_interrupts();
    if (file_present(path)) return Cause::output_exists;
    if (!may_follow_links(path)) return Cause::output_open_failed;
    target_ = path;
    new_only_ = true;
    const Outcome opened = open_temporary(path, Replace::no);
    if (!opened.ok()) return opened;
    if (!file_calls().copy_metadata_to(file_, path)) return Cause::output_open_failed;
    return Status::ok;
}

void OutputFile::reserve(std::uint64_t size) {
    if (temporary_) reserve_space(file_, size);
}

bool OutputFile::room(std::uint64_t* room) const {
    return file_calls().room_of(file_, room);
}

void OutputFile::start_writeback(std::uint64_t offset, std::uint64_t size) {
    if (!temporary_) return;
    zentrok::start_writeback(file_, offset, size);
    if (write_error_ == 0 && std::ferror(file_)) write_error_ = errno;
}

Status OutputSink::write(const std::uint8_t* bytes, std::size_t size) {
    const Status status = file_.write(bytes, size);
    if (status != Status::ok) return status;
    output_->start_writeback(written_, size);
    written_ += size;
    return Status::ok;
}

Outcome OutputFile::commit() {
    std::FILE* file = file_;
    file_ = nullptr;
    // A write that failed in a flush of its own, such as that of a writeback started,
    // left only the stream's error indicator: the file lacks those bytes.
    const bool write_failed = std::ferror(file) != 0;
    if (!temporary_) {
        FileCalls& calls = file_calls();
        if (write_failed) {
            calls.close(file);
            errno = write_error_;
            return Status::write_failed;
        }
        const bool flushed = std::fflush(file) == 0;
        if (!flushed) close_keeping_cause(file);
        return flushed && calls.close(file) ? Status::ok : Status::write_failed;
    }
    if (temporary_->finish() != Status::ok) {
        if (write_failed) errno = write_error_;
        return Status::write_failed;
    }
    if (in_place_) return write_over(std::fopen(temporary_->temporary_name(), "rb"));
    const Status placed = temporary_->place();
    if (placed == Status::output_exists) return Cause::output_exists;
    if (placed != Status::ok) {
        if (new_only_) return Status::write_failed;
        // A file that another program holds open takes no rename on Windows: the complete
        // new content is written over it in place instead.
        return write_over(std::fopen(temporary_->temporary_name(), "rb"));
    }
    calls_.forget();
    // The new output is whole at its path: a folder that cannot be synced makes it less
    // sure to outlast a power cut, which the run tells after its closing line.
    if (!temporary_->folder_synced()) {
        folder_unsynced = target_;
        folder_reason = temporary_->folder_error();
    }
    temporary_.reset();
    return Status::ok;
}

Status OutputFile::write_over(std::FILE* complete) {
    FileCalls& calls = file_calls();
    // The complete content is checked readable from its start before the existing file
    // is touched: a failure up to the room secured leaves that file as it was.
    std::uint64_t size = 0;
    char buffer[1 << 13];
    std::size_t got = 0;
    std::FILE* output = nullptr;
    bool ready = complete != nullptr && calls.length_and_rewind(complete, &size);
    if (ready) {
        got = std::fread(buffer, 1, sizeof buffer, complete);
        ready = std::ferror(complete) == 0;
    }
    // The existing file is changed from here on: an interruption waits until it is whole.
    hold_interrupts();
    if (ready) {
        output = calls.open_in_place(target_.c_str());
        ready = output != nullptr;
    }
    if (ready && !calls.secure_room_of(output, size)) {
        close_keeping_cause(output);
        ready = false;
    }
    if (!ready) {
        if (complete != nullptr) close_keeping_cause(complete);
        const int cause = errno;
        temporary_.reset();
        errno = cause;
        return Status::write_failed;
    }
    std::uint64_t written = 0;
    bool whole = true;
    while (whole && got != 0) {
        whole = std::fwrite(buffer, 1, got, output) == got;
        written += got;
        if (whole) {
            got = std::fread(buffer, 1, sizeof buffer, complete);
            whole = std::ferror(complete) == 0;
        }
    }
    if (whole && written != size) {
        errno = EIO;
        whole = false;
    }
    whole = whole && calls.cut(output, size) && calls.sync(output);
    if (!whole) close_keeping_cause(output);
    whole = whole && calls.close(output);
    close_keeping_cause(complete);
    if (!whole) {
        // The file holds part of the new content: the complete copy is kept and told.
        content_kept = temporary_->temporary_name();
        temporary_->keep();
        calls_.forget();
    }
    temporary_.reset();
    return whole ? Status::ok : Status::write_failed;
}

}  // namespace zentrok
