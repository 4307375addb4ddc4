// Packs a few numbers into a packed file through the library and reads them back: what a
// search program does that writes its results straight into a packed file as it finds
// them, in the order it finds them.
//
//   zentrok_consumer FILE     prints the smallest member of each stored class
#include <zentrok/zentrok.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

int fail(const char* doing, zentrok::Status status) {
    std::fprintf(stderr, "zentrok_consumer (zentrok %s): %s: %s\n", ZENTROK_VERSION_STRING, doing,
                 zentrok::status_text(status));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zentrok_consumer FILE\n");
        return 2;
    }
    // By increasing numbers, as a search finds them: 689's class comes before 196's.
    const char* numbers[] = {"196", "689", "879", "1997", "10000", "196"};
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    zentrok::FileSink sink(out);
    zentrok::UnsortedWriter writer(&sink, argv[1]);
    zentrok::Status status = zentrok::Status::ok;
    for (const char* number : numbers) {
        std::uint64_t position = 0;
        zentrok::position_of_digits(reinterpret_cast<const unsigned char*>(number),
                                    std::strlen(number), &position);
        if (status == zentrok::Status::ok) status = writer.put(position);
    }
    if (status == zentrok::Status::ok) status = writer.finish();
    if (std::fclose(out) != 0 && status == zentrok::Status::ok) status = zentrok::Status::write_failed;
    if (status != zentrok::Status::ok) return fail("writing", status);

    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) return 1;
    zentrok::PackedReader reader(in);
    status = reader.check();
    if (status != zentrok::Status::ok) return fail("checking", status);
    std::uint64_t batch[16];
    std::uint64_t read = 0;
    for (std::size_t count; (count = reader.next(batch, 16)) != 0;) {
        for (std::size_t i = 0; i < count; ++i) {
            char text[zentrok::kMaxMemberDigits];
            const std::size_t digits = zentrok::smallest_member_text(batch[i], text);
            std::printf("%.*s\n", static_cast<int>(digits), text);
        }
        read += count;
    }
    std::fclose(in);
    if (reader.end_status() != zentrok::Status::ok) return fail("reading", reader.end_status());
    return read == static_cast<std::uint64_t>(reader.declared_count()) ? 0 : 1;
}
