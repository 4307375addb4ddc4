// A reader's bound on the code stream it holds in memory, for the program (many inputs
// at once, each read again rather than held) and for the tests (both ways of reading).
#pragma once

#include <cstddef>

#include <zentrok/packed_file.h>

namespace zentrok {

struct ReaderTuning {
    // Before its check: `reader` holds a code stream of up to `bytes` bytes in memory
    // (kHeldCodeBytes unless told), and reads a longer one a second time. Nothing for a
    // reader that could not be made.
    static void hold_at_most(PackedReader& reader, std::size_t bytes);
};

}  // namespace zentrok
