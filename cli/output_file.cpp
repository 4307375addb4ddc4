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
    if (file_ != nullptr) file_calls().close(file_);
    if (temporary_ != nullptr) remove_temporary(temporary_);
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
        file_ = create_in_temporary_folder("zentrok", &temporary_);
        in_place_ = in_place_ || file_ != nullptr;
    }
    if (file_ == nullptr) file_ = create_temporary(target_.c_str(), "zentrok", &temporary_);
    if (file_ == nullptr) {
        if (!exists || errno == ENOMEM) return failed_open();
        // A folder the caller may not write, or a name too long for a temporary one: the
        // new content is completed elsewhere and then written over the existing file.
        file_ = create_in_temporary_folder("zentrok", &temporary_);
        if (file_ == nullptr) return Cause::output_open_failed;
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
    file_ = create_temporary(path, "zentrok", &temporary_);
    if (file_ == nullptr) return failed_open();
    if (!file_calls().copy_metadata_to(file_, path)) return Cause::output_open_failed;
    return Status::ok;
}

void OutputFile::reserve(std::uint64_t size) {
    if (temporary_ != nullptr) reserve_space(file_, size);
}

bool OutputFile::room(std::uint64_t* room) const {
    return file_calls().room_of(file_, room);
}

void OutputFile::start_writeback(std::uint64_t offset, std::uint64_t size) {
    if (temporary_ == nullptr) return;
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
    FileCalls& calls = file_calls();
    // A write that failed in a flush of its own, such as that of a writeback started,
    // left only the stream's error indicator: the file lacks those bytes.
    if (std::ferror(file)) {
        calls.close(file);
        errno = write_error_;
        return Status::write_failed;
    }
    if (temporary_ == nullptr) {
        const bool flushed = std::fflush(file) == 0;
        if (!flushed) close_keeping_cause(file);
        return flushed && calls.close(file) ? Status::ok : Status::write_failed;
    }
    if (!calls.sync(file)) {
        close_keeping_cause(file);
        return Status::write_failed;
    }
    if (in_place_) return write_over(file);
    if (!calls.close(file)) return Status::write_failed;
    // From the rename until the closing line is printed (finish_run), an interruption
    // waits: the run it would end has put its output in place.
    hold_interrupts();
    if (new_only_) {
        if (!calls.rename_new(temporary_->name, target_.c_str())) {
            const int cause = errno;
            if (file_present(target_.c_str())) return Cause::output_exists;
            errno = cause;
            return Status::write_failed;
        }
    } else if (!calls.replace(temporary_->name, target_.c_str())) {
        // A file that another program holds open takes no rename on Windows: the complete
        // new content is written over it in place instead.
        std::FILE* complete = std::fopen(temporary_->name, "rb");
        return complete != nullptr ? write_over(complete) : Status::write_failed;
    }
    forget_temporary(temporary_);
    temporary_ = nullptr;
    // The new output is whole at its path: a folder that cannot be synced makes it less
    // sure to outlast a power cut, which the run tells after its closing line.
    if (!calls.sync_folder_of(target_.c_str())) {
        folder_unsynced = target_;
        folder_reason = errno;
    }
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
    bool ready = calls.length_and_rewind(complete, &size);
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
        close_keeping_cause(complete);
        const int cause = errno;
        remove_temporary(temporary_);
        temporary_ = nullptr;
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
    if (whole) {
        remove_temporary(temporary_);
    } else {
        // The file holds part of the new content: the complete copy is kept and told.
        content_kept = temporary_->name;
        forget_temporary(temporary_);
    }
    temporary_ = nullptr;
    return whole ? Status::ok : Status::write_failed;
}

}  // namespace zentrok
