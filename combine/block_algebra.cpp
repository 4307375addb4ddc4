// The set algebra of compact files a block of 65,536 positions at a time: each input's
// pieces of a block ORed into one bitmap (or ANDed in, or cleared out of it), the
// result handed to the writer as a bitmap, and runs of full blocks passed on as runs,
// so that no position is decoded one by one nor encoded again from a list.
#include <zentrok/combine.h>

#include "block_input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace zentrok {

namespace {

using blocks::BlockInput;
using blocks::kEndBlock;

struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};

class BlockEngine {
public:
    BlockEngine(PackedReader* const* readers, std::size_t count, PackedWriter* writer)
        : count_(count), writer_(writer) {
        inputs_.reset(static_cast<BlockInput*>(std::malloc(count * sizeof(BlockInput))));
        bits_.reset(static_cast<std::uint64_t*>(std::malloc(2 * kPieceWords * sizeof(std::uint64_t))));
        if (!ready()) return;
        for (std::size_t i = 0; i < count; ++i) {
            inputs_[i] = BlockInput{readers[i], ClassPiece{}, false, 0, 0};
            inputs_[i].pull();
        }
    }
    bool ready() const { return inputs_ && bits_; }

    Combined run(SetOperation how) {
        const Status made = how == SetOperation::merge       ? merge()
                            : how == SetOperation::intersect ? intersect()
                                                             : subtract();
        if (made != Status::ok) return Combined{made, kNoInput, false, writer_->codes()};
        for (std::size_t i = 0; i < count_; ++i) inputs_[i].drain();
        // The first input at fault in input order: which of several is told may differ
        // from the position engine's, which reads them in another order.
        for (std::size_t i = 0; i < count_; ++i) {
            const PackedReader& reader = *inputs_[i].reader;
            if (ended_whole(reader.end_status(), reader.codes(), reader.declared_count())) continue;
            const Status ended = reader.end_status();
            const bool differs = ended == Status::ok || ended == Status::cut_code;
            return Combined{ended, i, differs, writer_->codes()};
        }
        return Combined{Status::ok, kNoInput, false, writer_->codes()};
    }

private:
    std::uint64_t* bits() { return bits_.get(); }
    std::uint64_t* other() { return bits_.get() + kPieceWords; }
    void clear(std::uint64_t* bits) { std::memset(bits, 0, kPieceWords * sizeof *bits); }

    // Stops at the first failure of the writer, the last word on the result.
    Status merge() {
        for (;;) {
            std::uint64_t block = kEndBlock;
            for (std::size_t i = 0; i < count_; ++i) {
                if (inputs_[i].live) block = std::min(block, inputs_[i].front());
            }
            if (block == kEndBlock) return Status::ok;
            // A run of full blocks holds whatever the others hold there.
            std::uint64_t run_end = block;
            for (std::size_t i = 0; i < count_; ++i) {
                if (inputs_[i].full_at(block)) run_end = std::max(run_end, inputs_[i].run_end());
            }
            if (run_end > block) {
                const Status put = put_full_run(block, run_end);
                if (put != Status::ok) return put;
                continue;
            }
            clear(bits());
            for (std::size_t i = 0; i < count_; ++i) inputs_[i].take(block, bits());
            const Status put = writer_->put_block(block, bits());
            if (put != Status::ok) return put;
        }
    }

    // The full blocks from `block` up to `run_end` put as one run, every input moved past it.
    Status put_full_run(std::uint64_t block, std::uint64_t run_end) {
        const Status put = writer_->put_full_blocks(block, run_end - block);
        if (put != Status::ok) return put;
        for (std::size_t i = 0; i < count_; ++i) inputs_[i].skip_below(run_end);
        return Status::ok;
    }

    Status intersect() {
        for (;;) {
            // No block below the highest front is in every input.
            std::uint64_t block = 0;
            for (std::size_t i = 0; i < count_; ++i) {
                if (!inputs_[i].live) return Status::ok;
                block = std::max(block, inputs_[i].front());
            }
            bool aligned = true;
            for (std::size_t i = 0; i < count_; ++i) {
                inputs_[i].skip_below(block);
                if (!inputs_[i].live) return Status::ok;
                aligned = aligned && inputs_[i].front() == block;
            }
            if (!aligned) continue;
            std::uint64_t run_end = kEndBlock;
            for (std::size_t i = 0; i < count_ && run_end > block; ++i) {
                run_end = inputs_[i].full_at(block) ? std::min(run_end, inputs_[i].run_end()) : block;
            }
            if (run_end > block) {
                const Status put = put_full_run(block, run_end);
                if (put != Status::ok) return put;
                continue;
            }
            clear(bits());
            inputs_[0].take(block, bits());
            for (std::size_t i = 1; i < count_; ++i) {
                clear(other());
                inputs_[i].take(block, other());
                for (std::size_t w = 0; w < kPieceWords; ++w) bits()[w] &= other()[w];
            }
            const Status put = writer_->put_block(block, bits());
            if (put != Status::ok) return put;
        }
    }

    Status subtract() {
        BlockInput& first = inputs_[0];
        while (first.live) {
            const std::uint64_t block = first.front();
            std::uint64_t others = kEndBlock;  // the lowest block another input holds
            for (std::size_t i = 1; i < count_; ++i) {
                inputs_[i].skip_below(block);
                if (inputs_[i].live) others = std::min(others, inputs_[i].front());
            }
            if (first.full_at(block) && others > block) {
                const std::uint64_t end = std::min(others, first.run_end());
                const Status put = writer_->put_full_blocks(block, end - block);
                if (put != Status::ok) return put;
                first.skip_below(end);
                continue;
            }
            clear(bits());
            first.take(block, bits());
            for (std::size_t i = 1; i < count_; ++i) {
                if (!inputs_[i].live || inputs_[i].front() != block) continue;
                clear(other());
                inputs_[i].take(block, other());
                for (std::size_t w = 0; w < kPieceWords; ++w) bits()[w] &= ~other()[w];
            }
            const Status put = writer_->put_block(block, bits());
            if (put != Status::ok) return put;
        }
        return Status::ok;
    }

    std::size_t count_;
    PackedWriter* writer_;
    std::unique_ptr<BlockInput[], FreeMemory> inputs_;
    std::unique_ptr<std::uint64_t[], FreeMemory> bits_;
};

}  // namespace

Combined combine_files(SetOperation how, PackedReader* const* inputs, std::size_t count,
                       PackedWriter* writer) {
    if (count == 0) return {};
    const bool compact = writer->form() == PackedForm::compact &&
                         std::all_of(inputs, inputs + count, [](const PackedReader* reader) {
                             return reader->form() == PackedForm::compact;
                         });
    if (!compact) {
        std::unique_ptr<ReaderSource[], FreeMemory> sources(
            static_cast<ReaderSource*>(std::malloc(count * sizeof(ReaderSource))));
        std::unique_ptr<PositionSource*[], FreeMemory> positions(
            static_cast<PositionSource**>(std::malloc(count * sizeof(PositionSource*))));
        if (!sources || !positions) return Combined{Status::no_memory, kNoInput, false, 0};
        for (std::size_t i = 0; i < count; ++i) positions[i] = new (&sources[i]) ReaderSource(inputs[i]);
        WriterSink sink(writer);
        const Combined combined = combine_sources(how, positions.get(), count, &sink);
        for (std::size_t i = 0; i < count; ++i) sources[i].~ReaderSource();
        return combined;
    }
    BlockEngine engine(inputs, count, writer);
    if (!engine.ready()) return Combined{Status::no_memory, kNoInput, false, 0};
    return engine.run(how);
}

}  // namespace zentrok
