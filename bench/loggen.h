#pragma once
// A synthetic GPS-logger export that looks like what an MTK-style logger
// dumps: one fix per second on a smooth random walk. Shared by the log
// generator and the micro benchmarks, so both see the same kind of record.
//
// Everything is integer arithmetic on a private generator, so the same seed
// gives the same bytes on every machine, compiler and libm.

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace gridpin::bench {

class LogGenerator {
 public:
  static constexpr std::string_view header = "INDEX,RCR,DATE,TIME,VALID,LATITUDE,N/S,LONGITUDE,E/W,HEIGHT,SPEED,HDOP,";

  explicit LogGenerator(std::uint64_t seed) : s_(seed) {
    // Start somewhere in the inhabited latitudes on a day in 2000..2029.
    lat_ = between(-60'000'000, 70'000'000);
    lon_ = between(-179'000'000, 179'000'000);
    height_ = between(0, 2'000'000);
    hdop_ = between(80, 300);
    seconds_ = (10957 + below(30 * 365)) * 86400 + below(86400);
  }

  /// Appends the next record, without its line end.
  void append_record(std::string& out) {
    // The velocity changes a little each second and stays below about
    // 120 km/h, so the track bends instead of jittering.
    vlat_ = clamp(vlat_ + between(-6, 6), -210, 210);
    vlon_ = clamp(vlon_ + between(-6, 6), -210, 210);
    lat_ += vlat_;
    lon_ += vlon_;
    if (lat_ > 85'000'000 || lat_ < -85'000'000) {
      vlat_ = -vlat_;
      lat_ += 2 * vlat_;
    }
    if (lon_ > 180'000'000) lon_ -= 360'000'000;
    if (lon_ <= -180'000'000) lon_ += 360'000'000;
    height_ = clamp(height_ + between(-400, 400), 0, 9'000'000);
    hdop_ = clamp(hdop_ + between(-5, 5), 80, 300);
    const bool poi = below(1000) < 10;  // about 1 % points of interest
    const std::int64_t poor = below(1000) < 5 ? between(1001, 2500) : 0;  // about 0.5 % HDOP above 10
    // One micro-degree of latitude is about 0.111 m: 4 tenths of km/h per unit a second.
    const auto v2 = static_cast<std::uint64_t>(vlat_ * vlat_ + vlon_ * vlon_);
    const std::int64_t speed = static_cast<std::int64_t>(isqrt(v2)) * 4;

    int y = 0, mo = 0, d = 0;
    civil_from_days(seconds_ / 86400, y, mo, d);
    const std::int64_t sod = seconds_ % 86400;
    ++seconds_;

    integer(out, ++index_);
    out += poi ? ",B," : ",T,";
    padded(out, y, 4);
    out += '/';
    padded(out, mo, 2);
    out += '/';
    padded(out, d, 2);
    out += ',';
    padded(out, sod / 3600, 2);
    out += ':';
    padded(out, sod / 60 % 60, 2);
    out += ':';
    padded(out, sod % 60, 2);
    out += ",SPS,";
    fixed(out, lat_ < 0 ? -lat_ : lat_, 6);
    out += lat_ < 0 ? ",S," : ",N,";
    fixed(out, lon_ < 0 ? -lon_ : lon_, 6);
    out += lon_ < 0 ? ",W," : ",E,";
    fixed(out, height_, 3);
    out += " m,";
    fixed(out, speed, 1);
    out += " km/h,";
    fixed(out, poor ? poor : hdop_, 2);
    out += ',';
  }

 private:
  // splitmix64: tiny, fast, and fully defined by its arithmetic.
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // The modulo bias is far below anything a benchmark notices.
  std::int64_t below(std::int64_t n) { return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n)); }
  std::int64_t between(std::int64_t lo, std::int64_t hi) { return lo + below(hi - lo + 1); }
  static std::int64_t clamp(std::int64_t v, std::int64_t lo, std::int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

  static std::uint64_t isqrt(std::uint64_t v) {
    std::uint64_t r = 0, bit = 1ULL << 62;
    while (bit > v) bit >>= 2;
    while (bit) {
      if (v >= r + bit) {
        v -= r + bit;
        r = (r >> 1) + bit;
      } else {
        r >>= 1;
      }
      bit >>= 2;
    }
    return r;
  }

  // Days since 1970-01-01 to a civil date (proleptic Gregorian).
  static void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
  }

  static void integer(std::string& out, std::int64_t v) {
    char tmp[24];
    out.append(tmp, std::to_chars(tmp, tmp + sizeof tmp, v).ptr);
  }
  static void padded(std::string& out, std::int64_t v, int width) {
    char tmp[24];
    char* e = std::to_chars(tmp, tmp + sizeof tmp, v).ptr;
    if (e - tmp < width) out.append(static_cast<std::size_t>(width - (e - tmp)), '0');
    out.append(tmp, e);
  }
  // A non-negative fixed-point value: `v` in units of 10^-decimals.
  static void fixed(std::string& out, std::int64_t v, int decimals) {
    std::int64_t scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    integer(out, v / scale);
    out += '.';
    padded(out, v % scale, decimals);
  }

  std::uint64_t s_;
  std::uint64_t index_ = 0;
  std::int64_t lat_ = 0, lon_ = 0;  // micro-degrees
  std::int64_t vlat_ = 0, vlon_ = 0;  // micro-degrees a second
  std::int64_t height_ = 0;  // millimetres
  std::int64_t hdop_ = 0;  // hundredths
  std::int64_t seconds_ = 0;  // since 1970-01-01
};

}  // namespace gridpin::bench
