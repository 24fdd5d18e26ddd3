#pragma once
// How the writers put their text together: short pieces copied with inline
// moves, many of them through one resize of the text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace gridpin::kml_pieces {

// Copies `v` to `p` and gives the end. Pieces of up to 32 bytes, nearly
// every value and label, go as two overlapping moves each, with no call
// and no byte loop; `p` needs room for v.size() bytes only.
inline char* put_short(char* p, std::string_view v) {
  const char* s = v.data();
  const std::size_t n = v.size();
  if (n > 16 && n <= 32) {
    char a[16], z[16];
    std::memcpy(a, s, 16);
    std::memcpy(z, s + n - 16, 16);
    std::memcpy(p, a, 16);
    std::memcpy(p + n - 16, z, 16);
  } else if (n >= 8 && n <= 16) {
    std::uint64_t a, z;
    std::memcpy(&a, s, 8);
    std::memcpy(&z, s + n - 8, 8);
    std::memcpy(p, &a, 8);
    std::memcpy(p + n - 8, &z, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, z;
    std::memcpy(&a, s, 4);
    std::memcpy(&z, s + n - 4, 4);
    std::memcpy(p, &a, 4);
    std::memcpy(p + n - 4, &z, 4);
  } else if (n > 0 && n < 4) {
    p[0] = s[0];
    p[n / 2] = s[n / 2];
    p[n - 1] = s[n - 1];
  } else if (n > 32) {
    std::memcpy(p, s, n);
  }
  return p + n;
}

// Appends to `b` through one resize: room for at most `bound` bytes is
// made at once, each piece is copied in with put_short, and the string is
// cut back to what was written when the appender goes. A placemark's dozens
// of short pieces then cost no capacity check and no call each.
class Appender {
 public:
  Appender(std::string& b, std::size_t bound) : b_(b) {
    const std::size_t at = b.size();
    b.resize(at + bound);
    p_ = b.data() + at;
  }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;
  ~Appender() { b_.resize(size()); }
  void put(std::string_view v) { p_ = put_short(p_, v); }
  void put(char c) { *p_++ = c; }
  /// Where the next piece goes, as an offset in the string.
  std::size_t size() const { return static_cast<std::size_t>(p_ - b_.data()); }

 private:
  std::string& b_;
  char* p_;
};

}  // namespace gridpin::kml_pieces
