/*
 * Opens the files a run reads and judges, by its first bytes, whether an existing file may be
 * replaced. A packed input goes through open, then take, then a reader: a regular file is read
 * from its own stream, while a pipe, which can be read only once, is first copied into a Spool
 * that readers start from. Scratch files for the spool and for sorted runs are made through
 * callbacks, which keep a TemporarySlot so that closing can remove the file. Where an input is
 * refused with no reason from the system, errno is set to 0.
 */
#include "cli/file_policy.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli/platform.h"
#include "cli/standard_streams.h"
#include "cli/temporary_files.h"
#include "format/packed_file.h"
#include "format/reader_tuning.h"

namespace zentrok {

namespace {

// open_input, telling in *piped whether the input is a pipe.
Outcome open_input_of_kind(const char* path, const char* mode, bool pipes, File* file,
                           bool* piped) {
    // The standard input is opened first and judged by what the opening tells, while a path is
    // judged by its kind beforehand.
    if (names_standard_input(path)) {
        bool regular = false;
        bool pipe = false;
        file->reset(open_standard_input(mode, &regular, &pipe));
        if (!*file) return Cause::input_open_failed;
        *piped = pipe;
        if (regular || (pipe && pipes)) return Status::ok;
        // Without this, an errno left by an earlier call could pass for the reason of this
        // refusal.
        errno = 0;
        return Cause::input_unreadable;
    }
    const PathKind kind = path_kind(path);
    if (kind == PathKind::pipe && !pipes) return Cause::input_unreadable;
    file->reset(file_calls().open_for_reading(path, mode));
    if (!*file) return errno == ENOMEM ? Outcome(Status::no_memory) : Cause::input_open_failed;
    if (kind == PathKind::regular || kind == PathKind::pipe) {
        *piped = kind == PathKind::pipe;
        return Status::ok;
    }
    // A device has no reason of the system's to give; a folder has.
    errno = kind == PathKind::folder ? EISDIR : 0;
    // The stream stays open in *file although the input is refused; its owner closes it.
    return Cause::input_unreadable;
}

}  // namespace

Outcome open_input(const char* path, const char* mode, bool pipes, File* file) {
    bool piped = false;
    return open_input_of_kind(path, mode, pipes, file, &piped);
}

// The copy keeps this object's address as the context of its callbacks, so a Spool must not move.
// PackedInput holds it by pointer for that.
struct PackedInput::Spool {
    explicit Spool(std::FILE* stream, std::size_t hold)
        : copy(stream, hold, SpoolFile{open_file, close_file, this}) {}

    static std::FILE* open_file(void* context) {
        install_interrupts();
        return create_in_temporary_folder("input", &static_cast<Spool*>(context)->slot);
    }
    static void close_file(void* context, std::FILE* file) {
        // Closed before it is removed, since Windows does not let go of a file that is still open.
        file_calls().close(file);
        remove_temporary(static_cast<Spool*>(context)->slot);
    }

    SpooledInput copy;
    TemporarySlot* slot = nullptr;
};

// Both are defined here, where Spool is complete: the header only declares it, and unique_ptr
// needs the whole type to delete it.
PackedInput::PackedInput() = default;
PackedInput::~PackedInput() = default;

Outcome PackedInput::open(const char* path) {
    return open_input_of_kind(path, "rb", true, &file_, &piped_);
}

Status PackedInput::take(std::size_t hold) {
    if (!piped_) return Status::ok;
    // make_unique throws when memory is short, unlike take(), which returns a Status.
    spool_ = std::make_unique<Spool>(file_.get(), hold);
    return spool_->copy.take();
}

PackedReader PackedInput::reader() const {
    return spool_ ? PackedReader(spool_->copy) : PackedReader(file_.get());
}

void PackedInput::reader_into(std::optional<PackedReader>* reader, std::size_t hold) const {
    if (spool_) {
        reader->emplace(spool_->copy);
    } else {
        // With no spool the reader works on the shared stream itself, so its position matters.
        reader->emplace(file_.get());
    }
    ReaderTuning::hold_at_most(**reader, hold);
}

bool output_names_input(std::FILE* input, const char* input_path, const char* output_path) {
    return names_open_file(input, input_path, output_path);
}

namespace {

// What the start of the regular file at `path` shows: none for no bytes or none that can
// be read, else whether it begins as a packed file does.
enum class Start { unread, list, packed };

Start start_of(const char* path) {
    // Opening a pipe here could wait for a writer or take bytes from it, so only regular files are
    // opened.
    if (path_kind(path) != PathKind::regular) return Start::unread;
    const File file(std::fopen(path, "rb"));
    if (!file) return Start::unread;
    unsigned char head[kInfoBlockSize];
    const std::size_t size = std::fread(head, 1, sizeof head, file.get());
    if (std::ferror(file.get()) || size == 0) return Start::unread;
    // A file of one byte less than the info block counts as a list, even if it opens with the
    // right text. The - 1 leaves out the text's closing zero.
    const bool packed = size == kInfoBlockSize &&
                        std::memcmp(head, kInfoTextHead, sizeof kInfoTextHead - 1) == 0;
    return packed ? Start::packed : Start::list;
}

}  // namespace

Outcome check_replaced_kind(const char* path, Holds holds) {
    if (names_standard_output(path) || written_in_place(path)) return Status::ok;
    const Start start = start_of(path);
    if (start == Start::unread) return Status::ok;
    // Equal truth values mean the same kind: packed over packed gives true == true, a list over a
    // list false == false. A list where a packed file is to go gives false == true and is refused.
    if ((start == Start::packed) == (holds == Holds::packed_file)) return Status::ok;
    return Cause::output_other_kind;
}

bool holds_packed_file(const char* path) {
    return start_of(path) == Start::packed;
}

// The opener keeps only the pointer, so *place must outlive it. Its one slot is set by open and
// read by close, which allows one scratch file at a time.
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
