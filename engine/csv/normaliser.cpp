#include "csv/normaliser.h"

#include <algorithm>
#include <cstring>

namespace gridpin {

namespace {

// Bytes the normaliser has to look at; everything else is copied in runs.
struct SpecialTable {
  bool special[256] = {};
  constexpr SpecialTable() {
    special[static_cast<unsigned char>('&')] = true;
    special[static_cast<unsigned char>('<')] = true;
    special[static_cast<unsigned char>('>')] = true;
    special[static_cast<unsigned char>('"')] = true;
    special[static_cast<unsigned char>(',')] = true;
  }
};
constexpr SpecialTable table;

}  // namespace

count_t fix_csv_data(std::string_view file_data, count_t header_item_count, std::string& out) {
  out.clear();
  const std::size_t n = file_data.size();
  const char* s = file_data.data();

  // Quotes pair strictly in order, so only the last of an odd number of
  // quotes stays unpaired; it and everything after it are taken as they are.
  std::size_t quotes = static_cast<std::size_t>(std::count(s, s + n, '"'));
  std::size_t paired = quotes & ~std::size_t{1};
  std::size_t seen = 0;
  bool inside = false;
  count_t commas = 0;

  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && !table.special[static_cast<unsigned char>(s[run])]) ++run;
    out.append(s + i, run - i);
    if (run == n) break;
    switch (s[run]) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case ',':
        if (inside) {
          out += comma_placeholder;
        } else {
          out += ',';
          ++commas;
        }
        break;
      case '"':
        if (seen < paired) {
          inside = !inside;
        } else {
          out += '"';
        }
        ++seen;
        break;
    }
    i = run + 1;
  }

  // Surplus trailing commas: only real separators count as fields.
  while (!out.empty() && out.back() == ',' && commas + 1 > header_item_count) {
    out.pop_back();
    --commas;
  }
  return out.empty() ? 0 : commas + 1;
}

std::string fix_csv_data(std::string_view file_data, count_t header_item_count) {
  std::string out;
  fix_csv_data(file_data, header_item_count, out);
  return out;
}

count_t count_fields(std::string_view record) {
  if (record.empty()) return 0;
  return static_cast<count_t>(std::count(record.begin(), record.end(), ',')) + 1;
}

void split_record(std::string& record, std::vector<std::string_view>& fields) {
  fields.clear();
  const char* s = record.data();
  const std::size_t n = record.size();
  std::size_t start = 0;
  for (;;) {
    const void* comma = std::memchr(s + start, ',', n - start);
    std::size_t end = comma ? static_cast<std::size_t>(static_cast<const char*>(comma) - s) : n;
    fields.emplace_back(s + start, end - start);
    if (!comma) break;
    start = end + 1;
  }
  std::replace(record.begin(), record.end(), comma_placeholder, ',');
}

}  // namespace gridpin
