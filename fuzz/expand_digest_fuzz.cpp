// The unpacker past its digest check: the input gives the first 64 bytes of the info
// block (the count text) and the code stream, and the target writes the correct digest,
// so that every input reaches the decoder. The lines written and the verdict must be
// those of the codes taken one by one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/drivers.h"
#include "format/chunk_digest.h"
#include "format/compact_code.h"
#include "format/packed_file.h"
#include "fuzz/fuzz_support.h"

using namespace zentrok;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::CapturedConsole console;
    static fuzz_support::MemoryFile packed("zentrok-packed");
    static fuzz_support::FolderFile unpacked("unpacked.txt");
    static std::vector<std::uint8_t> work(kWorkBufferSize);

    const std::size_t head = size < kCountWindow ? size : kCountWindow;
    const std::uint8_t* codes = data + head;
    const std::size_t codes_size = size - head;
    // A code stream that begins with 0xFF is the compact form, which its own targets cover.
    if (codes_size > 0 && codes[0] == kCompactLead) return 0;
    std::string file(kInfoBlockSize, static_cast<char>(kInfoFiller));
    file.replace(0, head, reinterpret_cast<const char*>(data), head);
    file.append(reinterpret_cast<const char*>(codes), codes_size);
    packed.assign(file);
    std::FILE* stream = packed.open("rb");
    std::fseek(stream, static_cast<long>(kInfoBlockSize), SEEK_SET);
    ChunkDigest digest;
    if (compute_chunk_digest(stream, work.data(), &digest) != Status::ok) std::abort();
    std::fclose(stream);
    file.replace(kDigestOffset, sizeof digest.bytes, reinterpret_cast<const char*>(digest.bytes),
                 sizeof digest.bytes);
    packed.assign(file);

    std::int64_t lines = 0;
    bool bad_lead = false;
    bool cut = false;  // the codes end in one cut short
    std::uint64_t position = 0;
    for (std::size_t at = 0; at < codes_size;) {
        std::uint64_t gap = 0;
        std::size_t length = 0;
        const Status code = decode_gap(codes + at, codes_size - at, &gap, &length);
        // A position past 2^64 - 1 ends the walk as an invalid lead byte does.
        if (code == Status::bad_lead || (code == Status::ok && gap >= UINT64_MAX - position)) {
            bad_lead = true;
            break;
        }
        if (code != Status::ok) {
            cut = code == Status::cut_code;
            break;
        }
        position += gap + 1;
        ++lines;
        at += length;
    }
    std::int32_t count = -1;  // the unpacker's count of a file that declares none
    read_info_count(reinterpret_cast<const std::uint8_t*>(file.data()), kCountWindow, &count);

    expand_list(packed.path(), unpacked.path());
    const std::string report = console.take();
    std::string verdict;
    if (bad_lead) {
        verdict = "Unknown count in file.\n";
    } else if (lines == count) {
        verdict = "Wrote " + std::to_string(lines) + " / " + std::to_string(count) +
                  " Lychrels to \"" + unpacked.path() + "\"\n";
        // Accepted, and told after the closing line.
        if (cut) verdict += "The file ends in a cut code after its " + std::to_string(lines) + " classes.\n";
    } else {
        verdict = "Lychrel count mismatch (" + std::to_string(lines) +
                  " != " + std::to_string(count) + ")\n";
    }
    const std::string expected = std::string("decompressing \"") + packed.path() + "\" to \"" +
                                 unpacked.path() + "\"...\n\nMD5 checksum okay\n\n" + verdict;
    if (report != expected) std::abort();

    // One line a code: 32 columns, or all the digits of a longer number, and a line feed.
    const std::string text = unpacked.contents();
    std::int64_t line_count = 0;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         start = end + 1, end = text.find('\n', start)) {
        if (end - start < 32) std::abort();
        ++line_count;
    }
    if (start != text.size() || line_count != lines) std::abort();
    return 0;
}
