#pragma once
// Letter case of ASCII letters only: other bytes stay as they are, whatever
// the locale, so field names in other scripts are compared as written.

#include <string>
#include <string_view>

namespace gridpin {

inline std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

inline std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace gridpin
