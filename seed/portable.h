// What standard C++20 lacks and the engine needs from the compiler and the platform, in
// one place: checked arithmetic on counts, the text line end and a 64-bit seek.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zentrok {

// *sum = a + b modulo 2^64; true when the exact sum does not fit.
inline bool add_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t* sum) {
    *sum = a + b;
    return *sum < a;
}

// *product = a * b modulo 2^64; true when the exact product does not fit.
inline bool mul_overflows(std::uint64_t a, std::uint64_t b, std::uint64_t* product) {
#if defined(__GNUC__)
    return __builtin_mul_overflow(a, b, product);
#else
    *product = a * b;
    return b != 0 && a > UINT64_MAX / b;
#endif
}

// The text line end of the platform: what a text-mode stream writes for "\n". The
// unpacked list is written without text translation, its lines carrying it themselves.
#ifdef _WIN32
inline constexpr char kLineEnd[] = "\r\n";
#else
inline constexpr char kLineEnd[] = "\n";
#endif
inline constexpr std::size_t kLineEndSize = sizeof kLineEnd - 1;

// Seeks `file` to `offset` from its start, also beyond 2 GiB, where fseek's long ends on
// Windows. Returns true, or false when the seek fails.
inline bool seek_to(std::FILE* file, std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace zentrok
