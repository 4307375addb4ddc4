// What standard C++20 lacks and the engine needs from the compiler, in one place:
// checked arithmetic on counts, a prefetch hint and a call kept out of line. GCC and
// Clang give builtins; any other compiler gets plain C++ with the same results.
#pragma once

#include <cstdint>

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

// Asks for the cache line at `address` ahead of a write to it; changes no result.
inline void prefetch_for_write(const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address, 1);
#else
    static_cast<void>(address);
#endif
}

// A function the compiler must not inline, so that its stack frame ends with the call.
#if defined(__GNUC__)
#define ZENTROK_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define ZENTROK_NOINLINE __declspec(noinline)
#else
#define ZENTROK_NOINLINE
#endif

}  // namespace zentrok
