#include "compress/position_store.h"

#include "compress/sort_positions.h"
#include "seed/portable.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zentrok {

namespace {

// Entries read from one run at a time while merging.
constexpr std::size_t kRunBuffer = 4096;
// The merged look-ahead: what the plan needs, and room to refill in large steps.
constexpr std::size_t kLookaheadCapacity = 2 * kStoreLookahead;
constexpr std::size_t kFirstCapacity = std::size_t{1} << 16;
// The window of 64-bit entries a store of narrow ones is read through.
constexpr std::size_t kNarrowWindow = std::size_t{1} << 16;

template <typename T>
T* allocate(std::size_t count) {
    return static_cast<T*>(std::malloc(count * sizeof(T)));
}

}  // namespace

enum class Source : unsigned char { file, held, map };

struct PositionStore::Run {
    Source source;
    std::uint64_t first;   // a file run's offset in the file, in entries
    std::uint64_t length;  // a file run's entries, or those held
    std::uint64_t read;    // a file run's entries taken so far; the map's words or positions
    std::uint64_t* buffer;
    std::size_t next;
    std::size_t filled;
};

namespace {

// Bytes a word of the map takes: 64 positions of a bit or of a byte.
constexpr std::size_t kBitWordBytes = 8;
constexpr std::size_t kCountWordBytes = 64;
// The map's room in words for each entry of the budget: 512 positions of bits, 64 of
// counts, 64 bytes either way.
constexpr std::size_t kBitWordsPerEntry = 8;
constexpr std::size_t kCountWordsPerEntry = 1;
// The least the map grows by, in words: a growth of a few positions at a time would
// copy the map each time.
constexpr std::size_t kMapGrowthWords = 1024;
// The map spans at most 2^32 positions, so that an offset into it fits 32 bits.
constexpr std::size_t kMostMapWords = std::size_t{1} << 26;
// The map is filled a region at a time, 128 KiB of it (2^20 positions of bits, 2^17 of
// counts): with the entries grouped by region first, each region's bits are set while
// it stays in the processor's cache, where entries taken in the list's order miss the
// cache at nearly every one once the map outgrows it.
constexpr unsigned kBitRegionShift = 20;
constexpr unsigned kCountRegionShift = 17;
// Entries ahead whose places in the map are fetched while setting bits.
constexpr std::size_t kMapPrefetch = 256;

std::size_t words_for(std::size_t budget, std::size_t per_entry) {
    return budget > kMostMapWords / per_entry ? kMostMapWords : budget * per_entry;
}

}  // namespace

PositionStore::PositionStore(std::size_t budget, ScratchOpener scratch)
    : budget_(budget == 0 ? 1 : budget), scratch_(scratch) {}

PositionStore::~PositionStore() {
    std::free(keys_);
    std::free(narrow_keys_);
    std::free(narrow_window_);
    std::free(lookahead_);
    std::free(runs_);
    std::free(heap_);
    std::free(map_);
    std::free(map_buffer_);
    std::free(regions_);
    if (file_ != nullptr) scratch_.close(scratch_.context, file_);
}

std::size_t PositionStore::grown_capacity() const {
    // Doubled up to the budget.
    const std::size_t grown = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
    return grown > budget_ || grown < capacity_ ? budget_ : grown;
}

Status PositionStore::add_growing(std::uint64_t position) {
    if (narrow_) {
        if (position <= UINT32_MAX && size_ < budget_) {
            const std::size_t grown = grown_capacity();
            void* keys = std::realloc(narrow_keys_, grown * sizeof *narrow_keys_);
            if (keys == nullptr) return Status::no_memory;
            narrow_keys_ = static_cast<std::uint32_t*>(keys);
            capacity_ = grown;
            narrow_keys_[size_++] = static_cast<std::uint32_t>(position);
            ++entries_;
            return Status::ok;
        }
        // Widened, the entries may leave room for this one.
        const Status widened = widen();
        if (widened != Status::ok) return widened;
    }
    if (size_ == budget_) {
        Status status = Status::ok;
        if (map_kind_ == MapKind::none) status = start_map();
        if (status == Status::ok) {
            status = map_kind_ == MapKind::refused ? spill() : flush_into_map();
        }
        if (status != Status::ok) return status;
    } else if (size_ == capacity_) {
        const std::size_t grown = grown_capacity();
        void* keys = std::realloc(keys_, grown * sizeof *keys_);
        if (keys == nullptr) return Status::no_memory;
        keys_ = static_cast<std::uint64_t*>(keys);
        capacity_ = grown;
    }
    keys_[size_++] = position;
    ++entries_;
    return Status::ok;
}

Status PositionStore::widen() {
    // In place, from the last entry down: entry i moves from byte 4i to byte 8i, over
    // entries that have moved already.
    if (capacity_ > 0) {
        void* keys = std::realloc(narrow_keys_, capacity_ * sizeof *keys_);
        if (keys == nullptr) return Status::no_memory;
        auto* bytes = static_cast<unsigned char*>(keys);
        for (std::size_t i = size_; i-- > 0;) {
            std::uint32_t narrow;
            std::memcpy(&narrow, bytes + i * sizeof narrow, sizeof narrow);
            const std::uint64_t wide = narrow;
            std::memcpy(bytes + i * sizeof wide, &wide, sizeof wide);
        }
        keys_ = static_cast<std::uint64_t*>(keys);
        narrow_keys_ = nullptr;
    }
    narrow_ = false;
    return Status::ok;
}

Status PositionStore::start_map() {
    std::uint64_t lowest = keys_[0];
    std::uint64_t highest = keys_[0];
    for (std::size_t i = 1; i < size_; ++i) {
        if (keys_[i] < lowest) lowest = keys_[i];
        if (keys_[i] > highest) highest = keys_[i];
    }
    // The span only grows: a list too wide for a map now stays so.
    max_words_ = words_for(budget_, kBitWordsPerEntry);
    const std::uint64_t words = highest / 64 - lowest / 64 + 1;
    if (words > max_words_) {
        map_kind_ = MapKind::refused;
        return Status::ok;
    }
    map_ = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(words), kBitWordBytes));
    if (map_ == nullptr) return Status::no_memory;
    map_kind_ = MapKind::bits;
    map_first_ = lowest / 64;
    map_words_ = static_cast<std::size_t>(words);
    return Status::ok;
}

Status PositionStore::reach(std::uint64_t word, bool* inside) {
    const std::uint64_t end = map_first_ + map_words_;
    const std::uint64_t lowest = word < map_first_ ? word : map_first_;
    const std::uint64_t highest = word >= end ? word + 1 : end;
    *inside = highest - lowest <= max_words_;
    if (!*inside) return Status::ok;
    // Grown by as much again in the direction of the new word, within the limit: a list
    // that comes in order copies its map a few times only.
    std::uint64_t growth = map_words_ < kMapGrowthWords ? kMapGrowthWords : map_words_;
    const std::uint64_t room = max_words_ - (highest - lowest);
    if (growth > room) growth = room;
    std::uint64_t first = lowest;
    std::uint64_t last = highest;
    if (word < map_first_) {
        first = lowest > growth ? lowest - growth : 0;
    } else {
        last = highest + growth;
    }
    const std::size_t unit = map_kind_ == MapKind::bits ? kBitWordBytes : kCountWordBytes;
    const auto words = static_cast<std::size_t>(last - first);
    auto* map = static_cast<std::uint8_t*>(std::calloc(words, unit));
    if (map == nullptr) return Status::no_memory;
    std::memcpy(map + (map_first_ - first) * unit, map_, map_words_ * unit);
    std::free(map_);
    map_ = map;
    map_first_ = first;
    map_words_ = words;
    return Status::ok;
}

Status PositionStore::flush_into_map() {
    // The held entries, as 32-bit offsets into the map, are grouped by region: written
    // in the first half of their own place, counted, and moved into the second half
    // region by region. The map's figures in locals: its bytes may alias the members,
    // which would be read again after every write.
    std::uint64_t* const keys = keys_;
    const std::size_t held = size_;
    const bool bits = map_kind_ == MapKind::bits;
    const unsigned shift = bits ? kBitRegionShift : kCountRegionShift;
    std::uint64_t base = 0;
    std::uint64_t span = 0;
    std::size_t regions = 0;
    const auto count_regions = [&]() {
        base = map_first_ * 64;
        span = std::uint64_t{map_words_} * 64;
        regions = static_cast<std::size_t>(((span - 1) >> shift) + 1);
        if (regions > region_capacity_) {
            std::free(regions_);
            regions_ = allocate<std::size_t>(regions);
            region_capacity_ = regions_ == nullptr ? 0 : regions;
            if (regions_ == nullptr) return Status::no_memory;
        }
        std::memset(regions_, 0, regions * sizeof *regions_);
        return Status::ok;
    };
    const auto offset_at = [](const unsigned char* from, std::size_t i) {
        std::uint32_t offset;
        std::memcpy(&offset, from + i * sizeof offset, sizeof offset);
        return offset;
    };
    // Turns entries from the first until one outside the map, and counts them by
    // region; returns how many. Entry i is read from bytes 8i to 8i + 7 before bytes 4i
    // to 4i + 3 are written.
    const auto convert = [&](unsigned char* entries, std::size_t count) {
        std::size_t* const next = regions_;
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t key;
            std::memcpy(&key, entries + i * sizeof key, sizeof key);
            const std::uint64_t offset = key - base;
            if (offset >= span) return i;
            const auto narrow = static_cast<std::uint32_t>(offset);
            std::memcpy(entries + i * sizeof narrow, &narrow, sizeof narrow);
            ++next[narrow >> shift];
        }
        return count;
    };
    Status status = count_regions();
    if (status != Status::ok) return status;
    // Once the map spans the list, as it soon does for a list in no order, all of them
    // are inside it, and one pass turns them.
    std::size_t kept = 0;
    const std::size_t turned = convert(reinterpret_cast<unsigned char*>(keys), held);
    if (turned < held) {
        // Else those turned go back to 64 bits, from the last down; the map grows to
        // every entry it can reach, and those it cannot reach go to the front of the
        // held entries, where they stay; the others are turned again.
        auto* const bytes = reinterpret_cast<unsigned char*>(keys);
        for (std::size_t i = turned; i-- > 0;) {
            const std::uint64_t position = base + offset_at(bytes, i);
            std::memcpy(bytes + i * sizeof position, &position, sizeof position);
        }
        for (std::size_t i = turned; i < held; ++i) {
            const std::uint64_t word = keys[i] / 64;
            if (word - map_first_ < map_words_) continue;
            bool inside = false;
            status = reach(word, &inside);
            if (status != Status::ok) return status;
            if (!inside) std::swap(keys[kept++], keys[i]);
        }
        status = count_regions();
        if (status != Status::ok) return status;
        convert(reinterpret_cast<unsigned char*>(keys + kept), held - kept);
    }
    const std::size_t inside = held - kept;
    // Bytes, read and written through copies: the same memory holds 64-bit entries.
    auto* const offsets = reinterpret_cast<unsigned char*>(keys + kept);
    unsigned char* const grouped = offsets + inside * sizeof(std::uint32_t);
    std::size_t* const next = regions_;
    for (std::size_t r = 0, sum = 0; r < regions; ++r) {
        const std::size_t count = next[r];
        next[r] = sum;
        sum += count;
    }
    for (std::size_t i = 0; i < inside; ++i) {
        const std::uint32_t offset = offset_at(offsets, i);
        std::memcpy(grouped + next[offset >> shift]++ * sizeof offset, &offset, sizeof offset);
    }
    // Then each goes into the map, one region after another; it is kept as well when
    // the map has it already (bits) or is full there (counts), as an entry again from
    // the front: one kept while offset i is read ends before offset i + 1 begins. A
    // branch: a count of the kept ones that waited on each load would wait on every miss.
    std::uint8_t* const map = map_;
    for (std::size_t i = 0; i < inside; ++i) {
        const std::uint32_t offset = offset_at(grouped, i);
        if (i + kMapPrefetch < inside) {
            const std::uint32_t ahead = offset_at(grouped, i + kMapPrefetch);
            __builtin_prefetch(map + (bits ? ahead / 64 * kBitWordBytes : ahead), 1);
        }
        if (bits) {
            std::uint8_t* at = map + offset / 64 * kBitWordBytes;
            std::uint64_t word;
            std::memcpy(&word, at, sizeof word);
            const std::uint64_t bit = std::uint64_t{1} << (offset % 64);
            if ((word & bit) != 0) {
                const std::uint64_t position = base + offset;
                std::memcpy(keys + kept++, &position, sizeof position);
                continue;
            }
            word |= bit;
            std::memcpy(at, &word, sizeof word);
        } else if (map[offset] == UINT8_MAX) {
            const std::uint64_t position = base + offset;
            std::memcpy(keys + kept++, &position, sizeof position);
        } else {
            ++map[offset];
        }
    }
    size_ = kept;
    // Repeats that fill an eighth of the budget are counted where the span allows it:
    // each flush reads the kept ones again, and a list with so many has more to come.
    if (map_kind_ == MapKind::bits && size_ > budget_ / 8) {
        bool counted = false;
        status = count_repeats(&counted);
        if (status != Status::ok) return status;
        if (counted) return flush_into_map();
    }
    return size_ <= budget_ / 2 ? Status::ok : spill();
}

Status PositionStore::count_repeats(bool* counted) {
    // The words that hold a position: the map's growth leaves empty ones at its ends.
    const auto word_at = [this](std::size_t w) {
        std::uint64_t word;
        std::memcpy(&word, map_ + w * kBitWordBytes, sizeof word);
        return word;
    };
    std::size_t first = 0;
    while (first < map_words_ && word_at(first) == 0) ++first;
    std::size_t end = map_words_;
    while (end > first && word_at(end - 1) == 0) --end;
    const std::size_t words = end - first;
    *counted = words <= words_for(budget_, kCountWordsPerEntry);
    if (!*counted) return Status::ok;
    auto* counts = static_cast<std::uint8_t*>(std::calloc(words == 0 ? 1 : words, kCountWordBytes));
    if (counts == nullptr) return Status::no_memory;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t word = word_at(first + w);
        for (unsigned b = 0; b < 64; ++b) counts[w * 64 + b] = static_cast<std::uint8_t>(word >> b & 1);
    }
    std::free(map_);
    map_ = counts;
    map_kind_ = MapKind::counts;
    map_first_ += first;
    map_words_ = words;
    max_words_ = words_for(budget_, kCountWordsPerEntry);
    return Status::ok;
}

Status PositionStore::spill() {
    if (file_ == nullptr) {
        file_ = scratch_.open(scratch_.context);
        if (file_ == nullptr) return Status::scratch_failed;
    }
    sort_positions(keys_, size_);
    if (std::fwrite(keys_, sizeof *keys_, size_, file_) != size_) return Status::scratch_failed;
    void* runs = std::realloc(runs_, (run_count_ + 1) * sizeof *runs_);
    if (runs == nullptr) return Status::no_memory;
    runs_ = static_cast<Run*>(runs);
    const std::uint64_t first = run_count_ == 0 ? 0 : runs_[run_count_ - 1].first + runs_[run_count_ - 1].length;
    runs_[run_count_++] = Run{Source::file, first, size_, 0, nullptr, 0, 0};
    size_ = 0;
    return Status::ok;
}

Status PositionStore::start_reading() {
    if (map_ != nullptr) {
        const Status status = flush_into_map();
        if (status != Status::ok) return status;
    }
    if (file_ != nullptr && size_ > 0) {
        const Status status = spill();
        if (status != Status::ok) return status;
    }
    // The entries held, when there is no file, are merged from where they are; with a
    // file, their memory serves as the runs' read buffers where it is large enough.
    sort_positions(keys_, size_);
    const std::size_t buffers = run_count_ * kRunBuffer;
    if (file_ != nullptr && capacity_ < buffers) {
        std::free(keys_);
        keys_ = allocate<std::uint64_t>(buffers);
        capacity_ = keys_ == nullptr ? 0 : buffers;
        if (keys_ == nullptr) return Status::no_memory;
    } else if (size_ == 0 && run_count_ == 0) {
        std::free(keys_);
        keys_ = nullptr;
        capacity_ = 0;
    }
    void* runs = std::realloc(runs_, (run_count_ + 2) * sizeof *runs_);
    if (runs == nullptr) return Status::no_memory;
    runs_ = static_cast<Run*>(runs);
    source_count_ = run_count_;
    for (std::size_t r = 0; r < run_count_; ++r) runs_[r].buffer = keys_ + r * kRunBuffer;
    if (size_ > 0) runs_[source_count_++] = Run{Source::held, 0, size_, 0, keys_, 0, 0};
    if (map_ != nullptr) {
        map_buffer_ = allocate<std::uint64_t>(kRunBuffer);
        if (map_buffer_ == nullptr) return Status::no_memory;
        runs_[source_count_++] = Run{Source::map, 0, 0, 0, map_buffer_, 0, 0};
    }
    lookahead_ = allocate<std::uint64_t>(kLookaheadCapacity);
    heap_ = allocate<std::size_t>(source_count_);
    if (lookahead_ == nullptr || heap_ == nullptr) return Status::no_memory;
    if (file_ != nullptr && std::fflush(file_) != 0) return Status::scratch_failed;
    return Status::ok;
}

Status PositionStore::rewind() {
    if (narrow_) {
        // Sorted once; read through a window of 64-bit entries.
        if (!sorted_) sort_positions(narrow_keys_, size_);
        sorted_ = true;
        narrow_read_ = 0;
        window_ = narrow_window_;
        begin_ = 0;
        end_ = 0;
        return Status::ok;
    }
    if (file_ == nullptr && map_ == nullptr) {
        // Sorted once: a packer that measures first reads the entries twice.
        if (!sorted_) sort_positions(keys_, size_);
        sorted_ = true;
        window_ = keys_;
        begin_ = 0;
        end_ = size_;
        return Status::ok;
    }
    if (lookahead_ == nullptr) {
        const Status status = start_reading();
        if (status != Status::ok) return status;
    }
    for (std::size_t r = 0; r < source_count_; ++r) {
        runs_[r].read = 0;
        runs_[r].next = 0;
        runs_[r].filled = 0;
    }
    heap_built_ = false;
    window_ = lookahead_;
    begin_ = 0;
    end_ = 0;
    return Status::ok;
}

Status PositionStore::fill(std::size_t count) {
    if (narrow_) return fill_narrow(count);
    if (lookahead_ == nullptr || end_ - begin_ >= count || (heap_built_ && heap_size_ == 0)) {
        return Status::ok;
    }
    // Moved to the front only once the entries read have made room for the look-ahead,
    // so that each entry is moved about once.
    if (begin_ + count > kLookaheadCapacity) {
        const std::size_t kept = end_ - begin_;
        std::memmove(lookahead_, lookahead_ + begin_, kept * sizeof *lookahead_);
        begin_ = 0;
        end_ = kept;
    }
    return merge_into_window(kLookaheadCapacity - end_);
}

Status PositionStore::fill_narrow(std::size_t count) {
    const std::size_t left = size_ - narrow_read_;
    if (end_ - begin_ >= count || left == 0) return Status::ok;
    const std::size_t kept = end_ - begin_;
    // The window holds what a reader asks for at once, a block's codes at the least.
    std::size_t want = count > kNarrowWindow ? count : kNarrowWindow;
    if (want > kept + left) want = kept + left;
    if (want > narrow_window_size_) {
        void* window = std::realloc(narrow_window_, want * sizeof *narrow_window_);
        if (window == nullptr) return Status::no_memory;
        narrow_window_ = static_cast<std::uint64_t*>(window);
        narrow_window_size_ = want;
    }
    std::memmove(narrow_window_, narrow_window_ + begin_, kept * sizeof *narrow_window_);
    std::size_t take = narrow_window_size_ - kept;
    if (take > left) take = left;
    const std::uint32_t* from = narrow_keys_ + narrow_read_;
    for (std::size_t i = 0; i < take; ++i) narrow_window_[kept + i] = from[i];
    narrow_read_ += take;
    window_ = narrow_window_;
    begin_ = 0;
    end_ = kept + take;
    return Status::ok;
}

Status PositionStore::peek(std::size_t ahead, bool* found, std::uint64_t* position) {
    if (narrow_) {
        // Straight from the entries held, without copying them to the window.
        const std::size_t at = narrow_read_ - (end_ - begin_) + ahead;
        *found = at < size_;
        *position = *found ? narrow_keys_[at] : 0;
        return Status::ok;
    }
    const Status status = fill(ahead + 1);
    *found = available() > ahead;
    *position = *found ? front()[ahead] : 0;
    return status;
}

std::size_t PositionStore::decode_map(Run* run) {
    // The reading place in a local: the entries written may alias it.
    std::uint64_t* const out = run->buffer;
    const std::uint8_t* const map = map_;
    const std::uint64_t base = map_first_ * 64;
    std::uint64_t read = run->read;
    std::size_t filled = 0;
    if (map_kind_ == MapKind::bits) {
        const std::size_t words = map_words_;
        for (; read < words && filled + 64 <= kRunBuffer; ++read) {
            std::uint64_t word;
            std::memcpy(&word, map + read * kBitWordBytes, sizeof word);
            for (; word != 0; word &= word - 1) {
                out[filled++] = base + read * 64 + static_cast<unsigned>(std::countr_zero(word));
            }
        }
        run->read = read;
        return filled;
    }
    // Eight positions at once where none has more than one entry, as in most lists:
    // the set bytes are found as bits are. Otherwise each position is written once
    // whatever its count, and the output steps over it by the count: no branch on a
    // count of 0 or 1. One slot beyond the most eight counts give.
    const std::uint64_t positions = std::uint64_t{map_words_} * 64;
    for (; read < positions && filled + 8 * UINT8_MAX + 1 <= kRunBuffer; read += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, map + read, sizeof eight);
        if ((eight & 0xFEFEFEFEFEFEFEFEULL) == 0) {
            for (; eight != 0; eight &= eight - 1) {
                out[filled++] = base + read + static_cast<unsigned>(std::countr_zero(eight)) / 8;
            }
            continue;
        }
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned count = map[read + k];
            const std::uint64_t position = base + read + k;
            out[filled] = position;
            for (unsigned c = 1; c < count; ++c) out[filled + c] = position;
            filled += count;
        }
    }
    run->read = read;
    return filled;
}

Status PositionStore::refill_run(std::size_t r) {
    Run& run = runs_[r];
    run.next = 0;
    switch (run.source) {
    case Source::held:
        // Read whole from the start; nothing follows.
        run.filled = run.read == 0 ? static_cast<std::size_t>(run.length) : 0;
        run.read = run.length;
        return Status::ok;
    case Source::map:
        // Nothing only at the map's end: decoding goes on until the buffer is nearly full.
        run.filled = decode_map(&run);
        return Status::ok;
    case Source::file:
        break;
    }
    const std::uint64_t left = run.length - run.read;
    const std::size_t take = left < kRunBuffer ? static_cast<std::size_t>(left) : kRunBuffer;
    run.filled = take;
    if (take == 0) return Status::ok;
    if (!seek_to(file_, (run.first + run.read) * sizeof(std::uint64_t)) ||
        std::fread(run.buffer, sizeof *run.buffer, take, file_) != take) {
        return Status::scratch_failed;
    }
    run.read += take;
    return Status::ok;
}

Status PositionStore::merge_into_window(std::size_t want) {
    // A heap of the runs that still hold entries, by their next entry.
    const auto head = [this](std::size_t slot) { return runs_[heap_[slot]].buffer[runs_[heap_[slot]].next]; };
    const auto sift_down = [&](std::size_t slot) {
        for (;;) {
            std::size_t least = slot;
            const std::size_t left = 2 * slot + 1;
            if (left < heap_size_ && head(left) < head(least)) least = left;
            if (left + 1 < heap_size_ && head(left + 1) < head(least)) least = left + 1;
            if (least == slot) return;
            std::swap(heap_[slot], heap_[least]);
            slot = least;
        }
    };
    if (!heap_built_) {
        heap_size_ = 0;
        for (std::size_t r = 0; r < source_count_; ++r) {
            const Status status = refill_run(r);
            if (status != Status::ok) return status;
            if (runs_[r].filled > 0) heap_[heap_size_++] = r;
        }
        for (std::size_t slot = heap_size_ / 2; slot-- > 0;) sift_down(slot);
        heap_built_ = true;
    }
    while (want > 0 && heap_size_ > 0) {
        Run& run = runs_[heap_[0]];
        if (heap_size_ == 1) {
            // The last run needs no comparison: its buffer goes over whole.
            const std::size_t left = run.filled - run.next;
            const std::size_t take = left < want ? left : want;
            std::memcpy(lookahead_ + end_, run.buffer + run.next, take * sizeof *lookahead_);
            end_ += take;
            run.next += take;
            want -= take;
        } else {
            lookahead_[end_++] = run.buffer[run.next++];
            --want;
        }
        if (run.next == run.filled) {
            const Status status = refill_run(heap_[0]);
            if (status != Status::ok) return status;
            if (run.filled == 0) heap_[0] = heap_[--heap_size_];
        }
        if (heap_size_ > 1) sift_down(0);
    }
    return Status::ok;
}

}  // namespace zentrok
