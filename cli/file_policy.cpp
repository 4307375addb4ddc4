#include "cli/file_policy.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/messages.h"
#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "format/packed_file.h"

namespace zentrok {

// The temporary files that an interruption must remove. A slot's name is written before
// its file is made and published once the file exists; the handler reads only published
// slots, and a slot is unpublished before its name changes. A signal handler may not
// allocate, so the names live here: two slots for an output and its runs, and more, made
// as a run needs them (an input spooled for each pipe), linked in once whole and never
// freed, so that the handler may walk them at any time.
constexpr std::size_t kNameRoom = 4096;
struct TemporarySlot {
    char name[kNameRoom];
    volatile std::sig_atomic_t published;
    volatile std::sig_atomic_t descriptor;
    bool taken;
    std::atomic<TemporarySlot*> next;
};

namespace {

constexpr int kTemporarySlots = 2;
TemporarySlot temporary_slots[kTemporarySlots];
std::atomic<TemporarySlot*> more_slots{nullptr};

// What the end of the run tells after its closing line (finish_run): the temporary files
// that could not be removed, one kept because it holds the only complete copy of the new
// content, and an output in place whose folder could not be synced.
std::vector<std::string> files_left;
std::string content_kept;
std::string folder_unsynced;
int folder_reason = 0;

void remove_temporaries() {
    for (TemporarySlot& slot : temporary_slots) {
        if (slot.published != 0) remove_open_file(slot.descriptor, slot.name);
    }
    for (TemporarySlot* slot = more_slots.load(); slot != nullptr; slot = slot->next.load()) {
        if (slot->published != 0) remove_open_file(slot->descriptor, slot->name);
    }
}

void install_interrupts() {
    static bool installed = false;
    if (!installed) {
        on_interrupt(remove_temporaries);
        installed = true;
    }
}

// A slot that no file uses, or null when memory is short for a new one.
TemporarySlot* take_slot() {
    for (TemporarySlot& slot : temporary_slots) {
        if (!slot.taken) {
            slot.taken = true;
            return &slot;
        }
    }
    for (TemporarySlot* slot = more_slots.load(); slot != nullptr; slot = slot->next.load()) {
        if (!slot->taken) {
            slot->taken = true;
            return slot;
        }
    }
    auto* slot = new (std::nothrow) TemporarySlot{};
    if (slot == nullptr) return nullptr;
    slot->taken = true;
    slot->next.store(more_slots.load());
    more_slots.store(slot);
    return slot;
}

void publish(TemporarySlot* slot, int descriptor) {
    slot->descriptor = descriptor;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->published = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void forget(TemporarySlot* slot) {
    slot->published = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot->taken = false;
}

// Makes a temporary file beside `path` in a free slot, published; null when none can be
// made.
std::FILE* create_temporary(const char* path, const char* tag, TemporarySlot** made) {
    TemporarySlot* slot = take_slot();
    if (slot == nullptr) return nullptr;
    int descriptor = -1;
    // An interruption between the file's making and its publishing would leave it: it
    // waits until the file is published. No file is made while an output is being put in
    // place, when interruptions wait already.
    hold_interrupts();
    errno = 0;
    std::FILE* file = file_calls().create_beside(path, tag, slot->name, kNameRoom, &descriptor);
    if (file != nullptr) publish(slot, descriptor);
    const int cause = errno;
    release_interrupts();
    errno = cause;
    if (file == nullptr) {
        slot->taken = false;
        return nullptr;
    }
    *made = slot;
    return file;
}

// The same in the temporary folder (TMPDIR, else the system's).
std::FILE* create_in_temporary_folder(const char* tag, TemporarySlot** made) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        errno = error.value();
        return nullptr;
    }
    return create_temporary((folder / "zentrok").string().c_str(), tag, made);
}

// The status of an output that could not be opened, as errno tells it.
Status failed_open() {
    return errno == ENOMEM ? Status::no_memory : Status::output_open_failed;
}

// Removes the file of `slot`, noting its name when that fails.
void remove_temporary(TemporarySlot* slot) {
    if (!file_calls().remove(slot->name)) files_left.emplace_back(slot->name);
    forget(slot);
}

// Closes `file` keeping errno, the cause of a failure told before it.
void close_keeping_cause(std::FILE* file) {
    const int cause = errno;
    file_calls().close(file);
    errno = cause;
}

}  // namespace

namespace {

// open_input, telling in *piped whether the input is a pipe.
Status open_input_of_kind(const char* path, const char* mode, bool pipes, File* file, bool* piped) {
    if (names_standard_input(path)) {
        bool regular = false;
        bool pipe = false;
        file->reset(open_standard_input(mode, &regular, &pipe));
        if (!*file) return Status::input_open_failed;
        *piped = pipe;
        if (regular || (pipe && pipes)) return Status::ok;
        errno = 0;
        return Status::input_unreadable;
    }
    const PathKind kind = path_kind(path);
    if (kind == PathKind::pipe && !pipes) return Status::input_unreadable;
    file->reset(file_calls().open_for_reading(path, mode));
    if (!*file) return errno == ENOMEM ? Status::no_memory : Status::input_open_failed;
    if (kind == PathKind::regular || kind == PathKind::pipe) {
        *piped = kind == PathKind::pipe;
        return Status::ok;
    }
    // A device has no reason of the system's to give; a folder has.
    errno = kind == PathKind::folder ? EISDIR : 0;
    return Status::input_unreadable;
}

}  // namespace

Status open_input(const char* path, const char* mode, bool pipes, File* file) {
    bool piped = false;
    return open_input_of_kind(path, mode, pipes, file, &piped);
}

struct PackedInput::Spool {
    explicit Spool(std::FILE* stream, std::size_t hold)
        : copy(stream, hold, SpoolFile{open_file, close_file, this}) {}

    static std::FILE* open_file(void* context) {
        install_interrupts();
        return create_in_temporary_folder("input", &static_cast<Spool*>(context)->slot);
    }
    static void close_file(void* context, std::FILE* file) {
        file_calls().close(file);
        remove_temporary(static_cast<Spool*>(context)->slot);
    }

    SpooledInput copy;
    TemporarySlot* slot = nullptr;
};

PackedInput::PackedInput() = default;
PackedInput::~PackedInput() = default;

Status PackedInput::open(const char* path) {
    return open_input_of_kind(path, "rb", true, &file_, &piped_);
}

Status PackedInput::take(std::size_t hold) {
    if (!piped_) return Status::ok;
    spool_ = std::make_unique<Spool>(file_.get(), hold);
    return spool_->copy.take();
}

PackedReader PackedInput::reader(std::size_t hold) const {
    return spool_ ? PackedReader(spool_->copy, hold) : PackedReader(file_.get(), hold);
}

void PackedInput::reader_into(std::optional<PackedReader>* reader, std::size_t hold) const {
    if (spool_) {
        reader->emplace(spool_->copy, hold);
    } else {
        reader->emplace(file_.get(), hold);
    }
}

bool output_names_input(std::FILE* input, const char* input_path, const char* output_path) {
    return names_open_file(input, input_path, output_path);
}

namespace {

// What the start of the regular file at `path` shows: none for no bytes or none that can
// be read, else whether it begins as a packed file does.
enum class Start { unread, list, packed };

Start start_of(const char* path) {
    if (path_kind(path) != PathKind::regular) return Start::unread;
    const File file(std::fopen(path, "rb"));
    if (!file) return Start::unread;
    unsigned char head[kInfoBlockSize];
    const std::size_t size = std::fread(head, 1, sizeof head, file.get());
    if (std::ferror(file.get()) || size == 0) return Start::unread;
    const bool packed = size == kInfoBlockSize &&
                        std::memcmp(head, kInfoTextHead, sizeof kInfoTextHead - 1) == 0;
    return packed ? Start::packed : Start::list;
}

}  // namespace

Status check_replaced_kind(const char* path, Holds holds) {
    if (names_standard_output(path) || written_in_place(path)) return Status::ok;
    const Start start = start_of(path);
    if (start == Start::unread) return Status::ok;
    return (start == Start::packed) == (holds == Holds::packed_file) ? Status::ok
                                                                      : Status::output_other_kind;
}

bool holds_packed_file(const char* path) {
    return start_of(path) == Start::packed;
}

void finish_run() {
    if (!content_kept.empty()) say_content_kept(content_kept.c_str());
    content_kept.clear();
    if (!folder_unsynced.empty()) say_folder_not_synced(folder_unsynced.c_str(), folder_reason);
    folder_unsynced.clear();
    for (const std::string& name : files_left) {
        std::printf("Cannot remove the temporary file \"%s\".\n", name.c_str());
    }
    files_left.clear();
    std::fflush(stdout);
    release_interrupts();
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) file_calls().close(file_);
    if (temporary_ != nullptr) remove_temporary(temporary_);
}

Status OutputFile::open(const char* path) {
    install_interrupts();
    if (names_standard_output(path)) {
        file_ = take_standard_output();
        return file_ != nullptr ? Status::ok : Status::output_open_failed;
    }
    // Another user's link in a shared sticky folder such as /tmp could make the run write
    // any file the caller may write: the kernel's rule for such links holds even where
    // the machine does not set it, as links are followed by hand below.
    if (!may_follow_links(path)) return Status::output_open_failed;
    if (written_in_place(path)) {
        file_ = std::fopen(path, "wb");
        return file_ != nullptr ? Status::ok : failed_open();
    }
    // A link is written through, as a shell's redirection writes through it: the file
    // replaced is its target, and the temporary file goes beside that.
    target_ = link_target(path);
    if (target_.empty()) {
        errno = ELOOP;
        return Status::output_open_failed;
    }
    const bool exists = file_present(target_.c_str());
    if (exists && !may_write(target_.c_str())) return Status::output_open_failed;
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
        if (file_ == nullptr) return Status::output_open_failed;
        in_place_ = true;
    }
    if (!in_place_ && !file_calls().copy_metadata_to(file_, target_.c_str())) {
        if (!exists) return Status::output_open_failed;
        in_place_ = true;
    }
    return Status::ok;
}

Status OutputFile::open_new(const char* path) {
    install_interrupts();
    if (file_present(path)) return Status::output_exists;
    if (!may_follow_links(path)) return Status::output_open_failed;
    target_ = path;
    new_only_ = true;
    file_ = create_temporary(path, "zentrok", &temporary_);
    if (file_ == nullptr) return failed_open();
    return file_calls().copy_metadata_to(file_, path) ? Status::ok : Status::output_open_failed;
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

Status OutputFile::commit() {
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
            if (file_present(target_.c_str())) return Status::output_exists;
            errno = cause;
            return Status::write_failed;
        }
    } else if (!calls.replace(temporary_->name, target_.c_str())) {
        // A file that another program holds open takes no rename on Windows: the complete
        // new content is written over it in place instead.
        std::FILE* complete = std::fopen(temporary_->name, "rb");
        return complete != nullptr ? write_over(complete) : Status::write_failed;
    }
    forget(temporary_);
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
        forget(temporary_);
    }
    temporary_ = nullptr;
    return whole ? Status::ok : Status::write_failed;
}

ScratchOpener scratch_beside(ScratchBeside* place) {
    const auto open = [](void* context) -> std::FILE* {
        auto* scratch = static_cast<ScratchBeside*>(context);
        install_interrupts();
        // Beside a device there is no folder of the output's own (and none to write in
        // /dev): the runs go to the temporary folder, as they do where the output's
        // folder takes no new file.
        std::FILE* file = nullptr;
        if (!written_in_place(scratch->path)) {
            file = create_temporary(scratch->path, "runs", &scratch->slot);
        }
        if (file == nullptr) file = create_in_temporary_folder("runs", &scratch->slot);
        return file;
    };
    const auto close = [](void* context, std::FILE* file) {
        file_calls().close(file);
        remove_temporary(static_cast<ScratchBeside*>(context)->slot);
    };
    return ScratchOpener{open, close, place};
}

}  // namespace zentrok
