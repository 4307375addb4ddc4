// The unsorted writer: the positions held in the packer's store, sorted as it reads them
// back, and handed to a packed-file writer, which passes over repeats.
#include <zentrok/unsorted_writer.h>

#include <cstdlib>
#include <new>

#include "compress/position_store.h"

namespace zentrok {

namespace {

// Positions handed from the store to the writer at a time.
constexpr std::size_t kStep = std::size_t{1} << 16;

}  // namespace

struct UnsortedWriter::Impl {
    Impl(ByteSink* sink, const char* path, const UnsortedOptions& options)
        : store(options.budget, options.scratch), writer(sink, path) {}
    PositionStore store;
    PackedWriter writer;
};

void UnsortedWriter::FreeImpl::operator()(Impl* impl) const {
    impl->~Impl();
    std::free(impl);
}

UnsortedWriter::UnsortedWriter(ByteSink* sink, const char* path, const UnsortedOptions& options) {
    // From malloc, so that a shortage is a status, never an exception.
    void* room = std::malloc(sizeof(Impl));
    if (room != nullptr) impl_.reset(new (room) Impl(sink, path, options));
    if (!impl_) failed_ = Status::no_memory;
}

UnsortedWriter::~UnsortedWriter() = default;

Status UnsortedWriter::put(std::uint64_t position) {
    if (finished_) return Status::not_in_order;
    if (failed_ != Status::ok) return failed_;
    if (position == 0) return Status::ok;
    failed_ = impl_->store.add(position);
    if (failed_ == Status::ok) ++positions_;
    return failed_;
}

Status UnsortedWriter::put(const std::uint64_t* positions, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Status status = put(positions[i]);
        if (status != Status::ok) return status;
    }
    return Status::ok;
}

Status UnsortedWriter::finish() {
    if (finished_) return failed_;
    finished_ = true;
    if (failed_ != Status::ok) return failed_;
    PositionStore& store = impl_->store;
    PackedWriter& writer = impl_->writer;
    failed_ = store.rewind();
    if (failed_ == Status::ok) failed_ = writer.start();
    while (failed_ == Status::ok) {
        failed_ = store.fill(kStep);
        const std::size_t count = store.available();
        if (failed_ != Status::ok || count == 0) break;
        // The writer takes a repeat of its last position as adding nothing.
        failed_ = writer.put(store.front(), count);
        store.drop(count);
    }
    if (failed_ == Status::ok) failed_ = writer.finish();
    if (failed_ == Status::ok) codes_ = writer.codes();
    return failed_;
}

}  // namespace zentrok
