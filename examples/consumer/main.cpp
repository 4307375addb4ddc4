// Packs a few numbers into a packed file through the library and reads them back: what a
// search program does that writes its results straight into a packed file.
//
//   zentrok_consumer FILE     prints the smallest member of each stored class
#include <zentrok/zentrok.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// Returns 2 for wrong usage, 1 when a file cannot be opened, written or read back whole, and 0
// otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zentrok_consumer FILE\n");
        return 2;
    }
    const char* numbers[] = {"196", "879", "1997", "10000", "689"};
    std::vector<std::uint64_t> positions;
    for (const char* number : numbers) {
        std::uint64_t position = 0;
        zentrok::position_of_digits(reinterpret_cast<const unsigned char*>(number),
                                    std::strlen(number), &position);
        positions.push_back(position);
    }
    // The numbers above are in no numeric order, so the writer is given their positions ascending.
    std::sort(positions.begin(), positions.end());

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    zentrok::FileSink sink(out);
    zentrok::PackedWriter writer(&sink, argv[1]);
    zentrok::Status status = writer.start();
    for (const std::uint64_t position : positions) {
        // Once a put fails, status keeps that error: the remaining puts and finish are skipped.
        if (status == zentrok::Status::ok) status = writer.put(position);
    }
    if (status == zentrok::Status::ok) status = writer.finish();
    // fclose stands first in the condition so that the file is closed even after a failed write.
    // Its result counts too, since buffered bytes may reach the disk only then.
    if (std::fclose(out) != 0 || status != zentrok::Status::ok) return 1;

    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 1;
    zentrok::PackedReader reader(in);
    if (reader.check() != zentrok::Status::ok) return 1;
    std::uint64_t batch[16];
    std::uint64_t read = 0;
    // A batch may hold fewer than 16 positions; only a count of 0 ends the loop.
    for (std::size_t count; (count = reader.next(batch, 16)) != 0;) {
        for (std::size_t i = 0; i < count; ++i) {
            char text[zentrok::kMaxMemberDigits];
            const std::size_t digits = zentrok::smallest_member_text(batch[i], text);
            // The precision limits the output to the digits returned, so text needs no terminating
            // zero.
            std::printf("%.*s\n", static_cast<int>(digits), text);
        }
        read += count;
    }
    std::fclose(in);
    // A count of 0 alone does not prove success: the reader must also have ended well and
    // delivered as many positions as the file declares.
    const bool whole = reader.end_status() == zentrok::Status::ok &&
                       read == static_cast<std::uint64_t>(reader.declared_count());
    return whole ? 0 : 1;
}
