// gridpin-genlog ROWS SEED OUT: writes a deterministic synthetic GPS-logger
// export (CR LF line ends) for benchmarks and soak runs. The same arguments
// give the same bytes.

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "loggen.h"

namespace {

bool parse_u64(const char* s, std::uint64_t& v) {
  const char* e = s + std::strlen(s);
  auto r = std::from_chars(s, e, v);
  return *s && r.ec == std::errc() && r.ptr == e;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t rows = 0, seed = 0;
  if (argc != 4 || !parse_u64(argv[1], rows) || !parse_u64(argv[2], seed)) {
    std::fprintf(stderr, "usage: gridpin-genlog ROWS SEED OUT\n");
    return 2;
  }
  std::FILE* f = std::fopen(argv[3], "wb");
  if (!f) {
    std::fprintf(stderr, "gridpin-genlog: cannot open %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  // The text is built in one large buffer and handed over in 1 MiB writes.
  constexpr std::size_t chunk = 1 << 20;
  std::string buf;
  buf.reserve(chunk + 512);
  bool ok = true;
  auto put = [&] {
    if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) ok = false;
    buf.clear();
  };

  gridpin::bench::LogGenerator gen(seed);
  buf += gridpin::bench::LogGenerator::header;
  buf += "\r\n";
  for (std::uint64_t i = 0; i < rows && ok; ++i) {
    gen.append_record(buf);
    buf += "\r\n";
    if (buf.size() >= chunk) put();
  }
  put();
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "gridpin-genlog: cannot write %s: %s\n", argv[3], std::strerror(errno));
    return 1;
  }
  return 0;
}
