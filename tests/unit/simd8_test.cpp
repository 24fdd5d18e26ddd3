/*
 * Checks every operation of the 16-byte block types against plain arithmetic on std::array, lane
 * by lane, and where SSE2 is available also checks the two implementations against each other.
 * Blocks go in through load or load_tail and come back out through bytes_of, which relies on the
 * tested type's own splat, == and mask. The typed suite runs the same bodies once for each
 * implementation; the last test feeds both the same random blocks.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "gridpin/simd8.h"

using namespace gridpin;

namespace {

using Bytes = std::array<std::uint8_t, 16>;

// Uses the first 16 characters. at() throws on a shorter text, so a block written too short fails
// its test instead of reading past the string.
Bytes bytes_from(const std::string& text) {
  Bytes b{};
  for (std::size_t i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(text.at(i));
  return b;
}

template <class S>
S load_bytes(const Bytes& b) {
  return S::load(reinterpret_cast<const char*>(b.data()));
}

// The bytes of `x`, read back through its own compare and mask: each lane
// matches exactly one of the 256 values.
template <class S>
Bytes bytes_of(const S& x) {
  Bytes out{};
  int matched = 0;
  for (int k = 0; k < 256; ++k) {
    const unsigned m = (x == S::splat(static_cast<char>(k))).mask();
    // Sixteen matches in all are expected. Without the count, a lane that matched nothing would
    // keep the 0 from `out{}` and pass for a real zero byte.
    matched += std::popcount(m);
    // Bit i of the mask stands for lane i, and `bits &= bits - 1` clears the lowest set bit: a
    // mask of 0b10010 visits lane 1, then lane 4.
    for (unsigned bits = m; bits; bits &= bits - 1)
      out[static_cast<std::size_t>(std::countr_zero(bits))] = static_cast<std::uint8_t>(k);
  }
  EXPECT_EQ(matched, 16);
  return out;
}

template <class F>
Bytes each(const Bytes& a, const Bytes& b, F f) {
  // f gets both bytes widened to int, 0 to 255, so it can tell signed from unsigned itself; the
  // cast keeps the low byte of its result.
  Bytes r{};
  for (std::size_t i = 0; i < 16; ++i) r[i] = static_cast<std::uint8_t>(f(a[i], b[i]));
  return r;
}

// Pairs of blocks the operations are checked on: text, line ends, bytes from
// 0x80 up (negative as signed bytes), the extremes, lanes equal and not.
struct Pair {
  const char* name;
  std::string a, b;
};

// Texts holding a NUL are given their length of 16, because a std::string built from the bare
// literal would end at the first NUL.
const Pair pairs[] = {
    {"text and commas", "23.149066,N,18.6", ",,,,,,,,,,,,,,,,"},
    {"equal blocks", "0123456789.mMfF ", "0123456789.mMfF "},
    {"control bytes and DEL", std::string("\0\t\n\r \x1f\x7f\x7e!\"&<>,;|", 16), std::string(16, ' ')},
    {"bytes from 0x80 up", std::string("\x80\x81\xc3\xa9\xe2\x82\xac\xff\xfe\x7f\x01\x00\x20\x21\x90\xa0", 16),
     std::string("\x7f\x80\x00\xff\x21\x21\x21\x21\x01\x01\x01\x01\x01\x01\x01\x01", 16)},
    {"extremes", std::string("\x00\xff\x00\xff\x80\x7f\x80\x7f\x00\x00\xff\xff\x80\x80\x7f\x7f", 16),
     std::string("\x00\x00\xff\xff\x7f\x80\x80\x7f\x01\xff\x01\xfe\x01\xff\x80\x01", 16)},
};

template <class S>
class Simd8Test : public ::testing::Test {};

#if defined(__SSE2__)
using Implementations = ::testing::Types<simd::scalar::simd8, simd::sse2::simd8>;
#else
using Implementations = ::testing::Types<simd::scalar::simd8>;
#endif

class ImplementationNames {
 public:
  // GoogleTest calls this for each type in the list, so a failing test is named after its
  // implementation and not after an index.
  template <class S>
  static std::string GetName(int) {
#if defined(__SSE2__)
    if (std::is_same_v<S, simd::sse2::simd8>) return "sse2";
#endif
    return "scalar";
  }
};

TYPED_TEST_SUITE(Simd8Test, Implementations, ImplementationNames);

TYPED_TEST(Simd8Test, EveryOperationWorksLaneByLane) {
  using S = TypeParam;
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    const Bytes a = bytes_from(p.a), b = bytes_from(p.b);
    const S x = load_bytes<S>(a), y = load_bytes<S>(b);
    EXPECT_EQ(bytes_of(x), a);
    EXPECT_EQ(bytes_of(x == y), each(a, b, [](int u, int v) { return u == v ? 0xFF : 0; }));
    EXPECT_EQ(bytes_of(x | y), each(a, b, [](int u, int v) { return u | v; }));
    // Sums wrap within their lane: in "extremes", lane 10 is 0xFF + 0x01 = 0x00, and no carry may
    // reach lane 11.
    EXPECT_EQ(bytes_of(x + y), each(a, b, [](int u, int v) { return (u + v) & 0xFF; }));
    EXPECT_EQ(bytes_of(x - y), each(a, b, [](int u, int v) { return (u - v) & 0xFF; }));
    // Lane 4 of "extremes" compares 0x80 with 0x7F: signed that is -128 < 127, so 0xFF, where an
    // unsigned compare would give 0.
    EXPECT_EQ(bytes_of(less_signed(x, y)), each(a, b, [](int u, int v) {
                return static_cast<std::int8_t>(u) < static_cast<std::int8_t>(v) ? 0xFF : 0;
              }));
    // Saturation is unsigned: 0x00 - 0x01 stays 0, where the plain subtraction above wraps to
    // 0xFF.
    EXPECT_EQ(bytes_of(sub_saturated(x, y)), each(a, b, [](int u, int v) { return u > v ? u - v : 0; }));
    unsigned top_bits = 0, total = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      top_bits |= static_cast<unsigned>(a[i] >> 7) << i;
      total += a[i];
    }
    EXPECT_EQ(x.mask(), top_bits);
    EXPECT_EQ(x.sum(), total);
  }
}

TYPED_TEST(Simd8Test, SplatPutsTheByteInEveryLane) {
  using S = TypeParam;
  for (const int c : {0x00, 0x01, 0x20, 0x2C, 0x7F, 0x80, 0xC3, 0xFF}) {
    SCOPED_TRACE(c);
    Bytes expected;
    expected.fill(static_cast<std::uint8_t>(c));
    EXPECT_EQ(bytes_of(S::splat(static_cast<char>(c))), expected);
    EXPECT_EQ(S::splat(static_cast<char>(c)).sum(), 16u * static_cast<unsigned>(c));
    EXPECT_EQ(S::splat(static_cast<char>(c)).mask(), c >= 0x80 ? 0xFFFFu : 0u);
  }
}

TYPED_TEST(Simd8Test, ATailIsItsBytesThenTheFillAndNothingBeyondIsRead) {
  using S = TypeParam;
  const std::string text = "a,\"\x80\xff\n\r\x7f<>&9 .m\x01";
  for (const char fill : {'\0', '\n', '\xff'}) {
    for (std::size_t n = 0; n <= 16; ++n) {
      // Going through unsigned char shows the fill '\xff' as 255 also where char is signed.
      SCOPED_TRACE("fill " + std::to_string(static_cast<unsigned char>(fill)) + ", " + std::to_string(n) + " bytes");
      // Exactly n bytes on the heap: a read past them is caught by the
      // sanitizer build.
      const auto block = std::make_unique<char[]>(n);
      std::copy_n(text.data(), n, block.get());
      Bytes expected;
      expected.fill(static_cast<std::uint8_t>(fill));
      std::copy_n(text.data(), n, expected.begin());
      const S v = S::load_tail(block.get(), n, fill);
      EXPECT_EQ(bytes_of(v), expected);
      // The first bytes' part of a mask.
      EXPECT_EQ((v == v).mask() & simd::first_bytes(n), (1u << n) - 1);
      // The check above is cut to 16 bits by the mask of `v == v`, so a stray higher bit in
      // first_bytes(n) would only show in this count.
      EXPECT_EQ(std::popcount(simd::first_bytes(n)), static_cast<int>(n));
    }
  }
  // No bytes at all, from no text.
  EXPECT_EQ(bytes_of(S::load_tail(nullptr, 0, 'x')), bytes_from(std::string(16, 'x')));
}

#if defined(__SSE2__)
// The two implementations side by side on many blocks of every byte value.
TEST(Simd8, Sse2AndScalarGiveTheSameResults) {
  using V = simd::sse2::simd8;
  using C = simd::scalar::simd8;
  // The fixed seed gives the same blocks on every run with the same library, so a failure can be
  // repeated.
  std::mt19937 random(27);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 2000; ++round) {
    Bytes a, b;
    for (auto& c : a) c = static_cast<std::uint8_t>(byte(random));
    // Every fourth round the second block shares some lanes with the first.
    for (std::size_t i = 0; i < 16; ++i)
      b[i] = round % 4 == 0 && i % 3 == 0 ? a[i] : static_cast<std::uint8_t>(byte(random));
    const V x = load_bytes<V>(a), y = load_bytes<V>(b);
    const C p = load_bytes<C>(a), q = load_bytes<C>(b);
    ASSERT_EQ(bytes_of(x == y), bytes_of(p == q));
    ASSERT_EQ(bytes_of(x | y), bytes_of(p | q));
    ASSERT_EQ(bytes_of(x + y), bytes_of(p + q));
    ASSERT_EQ(bytes_of(x - y), bytes_of(p - q));
    ASSERT_EQ(bytes_of(less_signed(x, y)), bytes_of(less_signed(p, q)));
    ASSERT_EQ(bytes_of(sub_saturated(x, y)), bytes_of(sub_saturated(p, q)));
    ASSERT_EQ(x.mask(), p.mask());
    ASSERT_EQ(x.sum(), p.sum());
    // Runs through every length from 0 to 16. As 17 and 4 share no factor, each length also meets
    // rounds with shared lanes and rounds without.
    const std::size_t n = static_cast<std::size_t>(round % 17);
    const char fill = static_cast<char>(b[0]);
    ASSERT_EQ(bytes_of(V::load_tail(reinterpret_cast<const char*>(a.data()), n, fill)),
              bytes_of(C::load_tail(reinterpret_cast<const char*>(a.data()), n, fill)));
  }
}
#endif

}  // namespace
