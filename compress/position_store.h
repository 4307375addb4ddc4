// The positions of a list's entries, sorted, repeats kept: in memory up to a budget;
// beyond it in a map of the positions where their span allows one, and otherwise in
// sorted runs on a scratch file, merged when read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <zentrok/scratch_file.h>
#include <zentrok/status.h>

namespace zentrok {

// Entries a reader of the store can see ahead of its front at the least: the progress
// plan looks 1,040,384 entries past a block's first listed seed.
inline constexpr std::size_t kStoreLookahead = 1040385;

// The default budget: 4 Mi entries (32 MiB). Its map may span 2^31 positions (256 MiB of
// bits), all those of numbers of up to 14 digits; a 32-bit process can still have that
// much in one piece.
inline constexpr std::size_t kDefaultStoreBudget = std::size_t{1} << 22;

class PositionStore {
public:
    // At most `budget` entries (at least 1) are held as such at once. When they fill it
    // and span at most 512 x `budget` positions, they go into a map of a bit a position
    // (at most 64 bytes for each entry of the budget), which grows with their span up
    // to that; into a byte of count a position instead once repeats fill an eighth of
    // the budget and the span is at most 64 x `budget`. Entries the map cannot take
    // (beyond its reach, repeats of a bit map, counts above 255) stay as such, and
    // whenever they fill half the budget, or all of it without a map, they go to a file
    // from `scratch` as a sorted run. The map spans at most 2^32 positions and is filled
    // region by region, through the held entries' own memory. Reading a map or runs back
    // takes 32 KiB a run and a 16 MiB look-ahead.
    PositionStore(std::size_t budget, ScratchOpener scratch);
    ~PositionStore();
    PositionStore(const PositionStore&) = delete;
    PositionStore& operator=(const PositionStore&) = delete;

    // Adds one position. Status::no_memory when the memory cannot grow,
    // Status::scratch_failed when a run cannot be written.
    Status add(std::uint64_t position) {
        if (size_ < capacity_) {
            if (narrow_keys_ == nullptr) {
                keys_[size_++] = position;
                ++entries_;
                return Status::ok;
            }
            if (position <= UINT32_MAX) {
                narrow_keys_[size_++] = static_cast<std::uint32_t>(position);
                ++entries_;
                return Status::ok;
            }
        }
        return add_growing(position);
    }

    // Ends the adding and sets the reader to the smallest entry. May be called again
    // to read the entries once more from the start.
    Status rewind();

    // Makes the next min(count, entries left) entries readable at front(); count at
    // most kStoreLookahead. Returns Status::scratch_failed when a run cannot be read.
    Status fill(std::size_t count);
    std::size_t available() const { return end_ - begin_; }
    const std::uint64_t* front() const { return window_ + begin_; }
    // Steps over `count` (at most available()) entries.
    void drop(std::size_t count) { begin_ += count; }
    // Whether there is an entry `ahead` (less than kStoreLookahead) places past the
    // front, and its position (0 when there is none). Returns what fill returns.
    Status peek(std::size_t ahead, bool* found, std::uint64_t* position);

    std::uint64_t entries() const { return entries_; }

private:
    struct Run;
    enum class MapKind : unsigned char { none, refused, bits, counts };
    std::size_t grown_capacity() const;
    Status add_growing(std::uint64_t position);
    Status widen();
    Status fill_narrow(std::size_t count);
    Status start_map();
    Status flush_into_map();
    Status reach(std::uint64_t word, bool* inside);
    Status count_repeats(bool* counted);
    Status spill();
    Status start_reading();
    std::size_t decode_map(Run* run);
    Status refill_run(std::size_t run);
    Status merge_into_window(std::size_t want);

    std::size_t budget_;
    ScratchOpener scratch_;
    std::FILE* file_ = nullptr;
    std::uint64_t* keys_ = nullptr;  // the entries in memory, or the runs' read buffers
    // The entries in memory instead, in half the bytes, while all of them are held and
    // below 2^32: the memory a list of millions first touches is what its packing
    // waits on most. Null once they are 64-bit.
    std::uint32_t* narrow_keys_ = nullptr;
    bool narrow_ = true;           // no entry has been held in 64 bits yet
    std::size_t narrow_read_ = 0;  // the narrow entries copied to the window
    std::uint64_t* narrow_window_ = nullptr;
    std::size_t narrow_window_size_ = 0;
    std::size_t size_ = 0;
    bool sorted_ = false;  // the entries in memory, once rewind has sorted them
    std::size_t capacity_ = 0;
    std::uint64_t entries_ = 0;
    // The map: 64 positions a word from position 64 x map_first_, map_words_ such words,
    // each 8 bytes of bits or 64 bytes of counts; at most max_words_ of them.
    MapKind map_kind_ = MapKind::none;
    std::uint8_t* map_ = nullptr;
    std::uint64_t map_first_ = 0;
    std::size_t map_words_ = 0;
    std::size_t max_words_ = 0;
    std::uint64_t* map_buffer_ = nullptr;  // the map's entries, while reading
    std::size_t* regions_ = nullptr;  // each region's next place, while grouping
    std::size_t region_capacity_ = 0;
    Run* runs_ = nullptr;                  // the file's runs, then the entries held and the map
    std::size_t run_count_ = 0;            // runs on the file
    std::size_t source_count_ = 0;         // runs merged, while reading
    std::size_t* heap_ = nullptr;          // runs by their next entry, while merging
    std::size_t heap_size_ = 0;
    bool heap_built_ = false;
    std::uint64_t* lookahead_ = nullptr;  // merged entries, when there are runs
    const std::uint64_t* window_ = nullptr;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

}  // namespace zentrok
