#pragma once
// Sixteen bytes looked at in one step. The byte scans (line ends, commas,
// quotes and markup, the short numbers of a record) are written once
// against simd8 and its few operations: with SSE2 (every x86-64) each is one
// instruction on a 128-bit register, elsewhere the same operation byte by
// byte over a 16-byte array. Both implementations are always declared where
// they can be built, so the tests hold them to the same results; `simd8`
// names the one this build uses.
//
// The last bytes of a text, fewer than 16, go through the same step:
// load_tail gives them in a block filled up with a byte the scan does not
// look for, so no load reads past the text and no second loop handles its
// end.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gridpin::simd {

/// The byte-by-byte implementation: what a processor without SSE2 runs.
namespace scalar {

struct simd8 {
  std::uint8_t b[16];

  /// The 16 bytes from `p`, all of which must be readable.
  static simd8 load(const char* p) {
    simd8 r;
    std::memcpy(r.b, p, 16);
    return r;
  }
  /// The `n` bytes (0 to 16) from `p`, then `fill` up to 16: only those `n`
  /// are read.
  static simd8 load_tail(const char* p, std::size_t n, char fill) {
    simd8 r;
    std::memset(r.b, static_cast<unsigned char>(fill), 16);
    if (n != 0) std::memcpy(r.b, p, n);
    return r;
  }
  /// `c` in every byte.
  static simd8 splat(char c) {
    simd8 r;
    std::memset(r.b, static_cast<unsigned char>(c), 16);
    return r;
  }
  friend simd8 operator==(const simd8& x, const simd8& y) {
    return map(x, y, [](std::uint8_t a, std::uint8_t c) { return a == c ? 0xFF : 0; });
  }
  friend simd8 operator|(const simd8& x, const simd8& y) {
    return map(x, y, [](std::uint8_t a, std::uint8_t c) { return a | c; });
  }
  /// Wrapping, as bytes do.
  friend simd8 operator+(const simd8& x, const simd8& y) {
    return map(x, y, [](std::uint8_t a, std::uint8_t c) { return a + c; });
  }
  friend simd8 operator-(const simd8& x, const simd8& y) {
    return map(x, y, [](std::uint8_t a, std::uint8_t c) { return a - c; });
  }
  /// 0xFF where `x`'s byte is below `y`'s, both read as signed bytes: from
  /// 0x80 up a byte is negative.
  friend simd8 less_signed(const simd8& x, const simd8& y) {
    return map(x, y, [](std::uint8_t a, std::uint8_t c) {
      return static_cast<std::int8_t>(a) < static_cast<std::int8_t>(c) ? 0xFF : 0;
    });
  }
  /// `x` less `y` unsigned, 0 where that would go below 0.
  friend simd8 sub_saturated(const simd8& x, const simd8& y) {
    return map(x, y, [](std::uint8_t a, std::uint8_t c) { return a > c ? a - c : 0; });
  }
  /// Bit i set when byte i's top bit is: 16 bits.
  unsigned mask() const {
    unsigned m = 0;
    for (int i = 0; i < 16; ++i) m |= static_cast<unsigned>(b[i] >> 7) << i;
    return m;
  }
  /// The 16 bytes added up as unsigned numbers.
  unsigned sum() const {
    unsigned s = 0;
    for (const std::uint8_t c : b) s += c;
    return s;
  }

 private:
  template <class F>
  static simd8 map(const simd8& x, const simd8& y, F f) {
    simd8 r;
    for (int i = 0; i < 16; ++i) r.b[i] = static_cast<std::uint8_t>(f(x.b[i], y.b[i]));
    return r;
  }
};

}  // namespace scalar

#if defined(__SSE2__)
/// One SSE2 instruction for each operation.
namespace sse2 {

struct simd8 {
  __m128i v;

  static simd8 load(const char* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
  static simd8 load_tail(const char* p, std::size_t n, char fill) {
    // Put together in two 64-bit halves from loads that stay within the n
    // bytes, overlapping where n is no power of two: no call, and no
    // store to memory that a 16-byte load would wait on.
    const std::uint64_t f = 0x0101010101010101u * static_cast<unsigned char>(fill);
    std::uint64_t lo = f, hi = f;
    if (n > 8) {
      lo = read<std::uint64_t>(p);
      hi = read<std::uint64_t>(p + n - 8) >> (8 * (16 - n));
      if (n < 16) hi |= f << (8 * (n - 8));
    } else if (n >= 4) {
      lo = read<std::uint32_t>(p) | std::uint64_t{read<std::uint32_t>(p + n - 4)} << (8 * (n - 4));
      if (n < 8) lo |= f << (8 * n);
    } else if (n >= 2) {
      lo = read<std::uint16_t>(p) | std::uint64_t{read<std::uint16_t>(p + n - 2)} << (8 * (n - 2)) | f << (8 * n);
    } else if (n == 1) {
      lo = static_cast<unsigned char>(*p) | f << 8;
    }
    return {_mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo))};
  }
  static simd8 splat(char c) { return {_mm_set1_epi8(c)}; }
  friend simd8 operator==(simd8 x, simd8 y) { return {_mm_cmpeq_epi8(x.v, y.v)}; }
  friend simd8 operator|(simd8 x, simd8 y) { return {_mm_or_si128(x.v, y.v)}; }
  friend simd8 operator+(simd8 x, simd8 y) { return {_mm_add_epi8(x.v, y.v)}; }
  friend simd8 operator-(simd8 x, simd8 y) { return {_mm_sub_epi8(x.v, y.v)}; }
  friend simd8 less_signed(simd8 x, simd8 y) { return {_mm_cmplt_epi8(x.v, y.v)}; }
  friend simd8 sub_saturated(simd8 x, simd8 y) { return {_mm_subs_epu8(x.v, y.v)}; }
  unsigned mask() const { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
  unsigned sum() const {
    // Each half's eight bytes summed into its low 16 bits.
    const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4));
  }

 private:
  template <class T>
  static T read(const char* p) {
    T t;
    std::memcpy(&t, p, sizeof t);
    return t;
  }
};

}  // namespace sse2
#endif

/// The bits of a mask() that stand for the first `n` bytes (0 to 16).
constexpr unsigned first_bytes(std::size_t n) { return (1u << n) - 1; }

}  // namespace gridpin::simd

namespace gridpin {

#if defined(__SSE2__)
using simd8 = simd::sse2::simd8;
#else
using simd8 = simd::scalar::simd8;
#endif

}  // namespace gridpin
