/*
 * Edits a PATH value as plain text: the value is cut at semicolons, each entry is compared with
 * the folder in a normalised form, and the result is built from the entries as written.
 */
#include "path_entry.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace gridpin {

namespace {

// An entry as Windows compares it: without quotes or a last backslash,
// in upper case.
std::wstring comparable(std::wstring_view entry) {
  std::wstring e;
  for (wchar_t c : entry)
    if (c != L'"') e += c;
  while (!e.empty() && (e.back() == L'\\' || e.back() == L'/')) e.pop_back();
  if (!e.empty()) ::CharUpperBuffW(e.data(), static_cast<DWORD>(e.size()));
  return e;
}

// The views point into `path` and must not outlive it. Empty entries are kept: "a;" gives "a" and
// "", and an empty path gives one empty entry.
std::vector<std::wstring_view> entries(std::wstring_view path) {
  std::vector<std::wstring_view> out;
  std::size_t from = 0;
  while (from <= path.size()) {
    const std::size_t to = std::min(path.find(L';', from), path.size());
    out.push_back(path.substr(from, to - from));
    from = to + 1;
  }
  return out;
}

}  // namespace

std::optional<std::wstring> path_with(std::wstring_view path, std::wstring_view folder) {
  const std::wstring wanted = comparable(folder);
  for (std::wstring_view e : entries(path))
    if (comparable(e) == wanted) return std::nullopt;
  std::wstring out(path);
  if (!out.empty() && out.back() != L';') out += L';';
  out += folder;
  return out;
}

std::optional<std::wstring> path_without(std::wstring_view path, std::wstring_view folder) {
  const std::wstring wanted = comparable(folder);
  std::wstring out;
  bool dropped = false, first = true;
  for (std::wstring_view e : entries(path)) {
    if (!e.empty() && comparable(e) == wanted) {
      dropped = true;
      continue;
    }
    // A flag and not out.empty() decides, so that a leading empty entry keeps its semicolon.
    if (!first) out += L';';
    out += e;
    first = false;
  }
  if (!dropped) return std::nullopt;
  return out;
}

}  // namespace gridpin
