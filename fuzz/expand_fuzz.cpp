// The unpacker over arbitrary packed files, end to end through expand_list. Whatever the
// file holds, the report ends in exactly one verdict, and an output that existed before
// is left untouched unless the lines were written in full.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "format/chunk_digest.h"
#include "format/packed_file.h"
#include "fuzz/fuzz_support.h"

using namespace zentrok;

namespace {

const std::string kEarlier = "an earlier list\n";

int verdicts(const std::string& console) {
    int count = 0;
    for (const char* verdict :
         {"Lychrels to \"", "Lychrel count mismatch (", "Unknown count in file.\n",
          "MD5 checksum mismatch...\n", "is too short to be a packed list", "Cannot "}) {
        if (fuzz_support::contains(console, verdict)) ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::CapturedConsole console;
    static fuzz_support::MemoryFile packed("zentrok-packed");
    static fuzz_support::FolderFile unpacked("unpacked.txt");
    packed.assign(data, size);
    unpacked.assign(kEarlier);

    expand_list(packed.path(), unpacked.path());
    const std::string report = console.take();
    if (verdicts(report) != 1) std::abort();
    const bool checked = fuzz_support::contains(report, "MD5 checksum okay\n\n");
    if (size < kInfoBlockSize && checked) std::abort();
    const bool written = fuzz_support::contains(report, "Lychrels to \"") ||
                         fuzz_support::contains(report, "Lychrel count mismatch (") ||
                         fuzz_support::contains(report, "Unknown count in file.\n");
    if (written && !checked) std::abort();
    if (!written && unpacked.contents() != kEarlier) std::abort();
    return 0;
}
