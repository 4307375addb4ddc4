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

#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "format/packed_file.h"

namespace zentrok {

// The temporary files that an interruption must remove. A slot's name is written before
// its file is made and published once the file exists; the handler reads only published
// slots, and a slot is unpublished before its name changes. A signal handler may not
// allocate, so the names live here.
constexpr std::size_t kNameRoom = 4096;
struct TemporarySlot {
    char name[kNameRoom];
    volatile std::sig_atomic_t published;
    volatile std::sig_atomic_t descriptor;
    bool taken;
};

namespace {

constexpr int kTemporarySlots = 2;
TemporarySlot temporary_slots[kTemporarySlots];

// The names of temporary files that could not be removed, told at the end of the run.
std::vector<std::string> files_left;

void remove_temporaries() {
    for (TemporarySlot& slot : temporary_slots) {
        if (slot.published != 0) remove_open_file(slot.descriptor, slot.name);
    }
}

void install_interrupts() {
    static bool installed = false;
    if (!installed) {
        on_interrupt(remove_temporaries);
        installed = true;
    }
}

// A slot that no file uses, or null.
TemporarySlot* take_slot() {
    for (TemporarySlot& slot : temporary_slots) {
        if (!slot.taken) {
            slot.taken = true;
            return &slot;
        }
    }
    return nullptr;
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
    if (error) return nullptr;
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

// Copies what `from` holds, from its start, to `to`.
bool copy_stream(std::FILE* from, std::FILE* to) {
    if (std::fseek(from, 0, SEEK_SET) != 0) return false;
    char buffer[1 << 13];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, from);
        if (got == 0) return std::ferror(from) == 0;
        if (std::fwrite(buffer, 1, got, to) != got) return false;
    }
}

}  // namespace

Status open_input(const char* path, const char* mode, bool pipes, File* file) {
    if (names_standard_input(path)) {
        bool regular = false;
        bool pipe = false;
        file->reset(open_standard_input(mode, &regular, &pipe));
        if (!*file) return Status::input_open_failed;
        return regular || (pipe && pipes) ? Status::ok : Status::input_unreadable;
    }
    const PathKind kind = path_kind(path);
    if (kind == PathKind::pipe && !pipes) return Status::input_unreadable;
    file->reset(std::fopen(path, mode));
    if (!*file) return errno == ENOMEM ? Status::no_memory : Status::input_open_failed;
    if (kind != PathKind::regular && kind != PathKind::pipe) return Status::input_unreadable;
    return Status::ok;
}

bool output_names_input(std::FILE* input, const char* input_path, const char* output_path) {
    return names_open_file(input, input_path, output_path);
}

Status check_replaced_kind(const char* path, Holds holds) {
    if (names_standard_output(path) || written_in_place(path)) return Status::ok;
    if (path_kind(path) != PathKind::regular) return Status::ok;
    const File file(std::fopen(path, "rb"));
    if (!file) return Status::ok;
    unsigned char head[kInfoBlockSize];
    const std::size_t size = std::fread(head, 1, sizeof head, file.get());
    if (std::ferror(file.get())) return Status::ok;
    if (size == 0) return Status::ok;
    const bool packed = size == kInfoBlockSize &&
                        std::memcmp(head, kInfoTextHead, sizeof kInfoTextHead - 1) == 0;
    return packed == (holds == Holds::packed_file) ? Status::ok : Status::output_other_kind;
}

void finish_run() {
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
    if (written_in_place(path)) {
        file_ = std::fopen(path, "wb");
        return file_ != nullptr ? Status::ok : failed_open();
    }
    // A link is written through, as a shell's redirection writes through it: the file
    // replaced is its target, and the temporary file goes beside that.
    target_ = link_target(path);
    if (target_.empty()) return Status::output_open_failed;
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
    target_ = path;
    new_only_ = true;
    file_ = create_temporary(path, "zentrok", &temporary_);
    if (file_ == nullptr) return Status::output_open_failed;
    return file_calls().copy_metadata_to(file_, path) ? Status::ok : Status::output_open_failed;
}

void OutputFile::reserve(std::uint64_t size) {
    if (temporary_ != nullptr) reserve_space(file_, size);
}

bool OutputFile::room(std::uint64_t* room) const {
    return file_calls().room_of(file_, room);
}

void OutputFile::start_writeback(std::uint64_t offset, std::uint64_t size) {
    if (temporary_ != nullptr) zentrok::start_writeback(file_, offset, size);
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
        return Status::write_failed;
    }
    if (temporary_ == nullptr) {
        const bool flushed = std::fflush(file) == 0;
        return calls.close(file) && flushed ? Status::ok : Status::write_failed;
    }
    if (!calls.sync(file)) {
        calls.close(file);
        return Status::write_failed;
    }
    if (in_place_) return write_over(file);
    if (!calls.close(file)) return Status::write_failed;
    // From the rename until the closing line is printed (finish_run), an interruption
    // waits: the run it would end has put its output in place.
    hold_interrupts();
    if (new_only_) {
        if (!calls.rename_new(temporary_->name, target_.c_str())) {
            return file_present(target_.c_str()) ? Status::output_exists : Status::write_failed;
        }
    } else if (!calls.replace(temporary_->name, target_.c_str())) {
        // A file that another program holds open takes no rename on Windows: the complete
        // new content is written over it in place instead.
        std::FILE* complete = std::fopen(temporary_->name, "rb");
        return complete != nullptr ? write_over(complete) : Status::write_failed;
    }
    forget(temporary_);
    temporary_ = nullptr;
    return calls.sync_folder_of(target_.c_str()) ? Status::ok : Status::write_failed;
}

Status OutputFile::write_over(std::FILE* complete) {
    FileCalls& calls = file_calls();
    // The existing file is changed from here on: an interruption waits until it is whole.
    hold_interrupts();
    std::FILE* output = calls.open_in_place(target_.c_str());
    bool written = output != nullptr && copy_stream(complete, output);
    if (output != nullptr) {
        written = calls.sync(output) && written;
        written = calls.close(output) && written;
    }
    calls.close(complete);
    remove_temporary(temporary_);
    temporary_ = nullptr;
    return written ? Status::ok : Status::write_failed;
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
