/*
 * Turns what a user types as a path into a full, tidied one, and finds the two folders such a path
 * can start from. expand_typed_path trims the text, puts in the home or current folder and hands
 * the result to clean. Both work on the text alone: the file system is not asked, so the path need
 * not exist and links are not followed.
 */
#include "gridpin/typed_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "gridpin/wide_text.h"
#endif

namespace gridpin {

namespace {

#ifdef _WIN32
constexpr bool windows = true;
constexpr char native_separator = '\\';
#else
constexpr bool windows = false;
constexpr char native_separator = '/';
#endif

bool separator(char c) { return c == '/' || (windows && c == '\\'); }

bool space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool drive_letter(std::string_view p) {
  return windows && p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

bool absolute(std::string_view p) {
  if (drive_letter(p)) return p.size() > 2 && separator(p[2]);
  return !p.empty() && separator(p.front());
}

// "." and ".." folders and doubled separators resolved; a ".." above the
// root stays at the root. A trailing separator is kept, as it says the
// path names a folder.
std::string clean(std::string_view p) {
  // Windows takes either separator: the path keeps the kind it was typed
  // with, "\\" where it has any.
  const char out_separator = windows && p.find('\\') == std::string_view::npos ? '/' : native_separator;
  std::string out;
  out.reserve(p.size());
  std::size_t i = 0;
  if (drive_letter(p)) {
    out.append(p, 0, 2);
    i = 2;
  }
  const bool rooted = i < p.size() && separator(p[i]);
  if (windows && i == 0 && p.size() >= 2 && separator(p[0]) && separator(p[1])) {
    // A network path, \\server\share\...: both separators are its own.
    out.append(2, '\\');
    i = 2;
  } else if (rooted) {
    out += out_separator;
  }
  // The length of the drive and root prefix. Near the end it tells a bare root, which already ends
  // in its separator, from a path with folders.
  const std::size_t root = out.size();
  std::vector<std::string_view> parts;
  while (i < p.size()) {
    while (i < p.size() && separator(p[i])) ++i;
    std::size_t end = i;
    while (end < p.size() && !separator(p[end])) ++end;
    const std::string_view part = p.substr(i, end - i);
    i = end;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." takes back the folder before it. With none to take back it is dropped under a root
      // and kept in a relative path: "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;
    }
    parts.push_back(part);
  }
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += out_separator;
    out += parts[k];
  }
  if (out.empty()) return ".";
  // "/a/b/../" becomes "/a/", while "/" stays as it is. p is not empty here, as an empty one has
  // returned "." above.
  if (out.size() > root && separator(p.back())) out += out_separator;
  return out;
}

std::string environment(const char* name) {
#ifdef _WIN32
  const wchar_t* value = _wgetenv(widen(name).c_str());
  return value ? narrow(value) : std::string();
#else
  // An unset variable reads as an empty one, so callers test for both at once.
  const char* value = std::getenv(name);
  return value ? value : "";
#endif
}

}  // namespace

std::string home_folder() {
#ifdef _WIN32
  std::string home = environment("USERPROFILE");
  if (home.empty()) home = environment("HOMEDRIVE") + environment("HOMEPATH");
  return home.empty() ? std::string("C:\\") : home;
#else
  std::string home = environment("HOME");
  return home.empty() ? std::string("/") : home;
#endif
}

std::string current_folder() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  if (error) return std::string(1, native_separator);
  const std::u8string utf8 = here.u8string();
  return std::string(utf8.begin(), utf8.end());
}

std::string expand_typed_path(std::string_view typed, std::string_view home, std::string_view current) {
  while (!typed.empty() && space(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && space(typed.back())) typed.remove_suffix(1);
  std::string path(typed);
  // The separator after "~" stays in the text: with home "/home/u", "~/x" becomes "/home/u/x". A
  // name such as "~x" is an ordinary relative path. A home that ends in a separator doubles it,
  // which clean resolves.
  if (path == "~" || (path.size() > 1 && path[0] == '~' && separator(path[1])))
    path = std::string(home) + path.substr(1);
  if (!absolute(path)) path = std::string(current) + native_separator + path;
  return clean(path);
}

std::string native_path(std::string path) {
  if (windows)
    for (char& c : path)
      if (c == '/') c = '\\';
  return path;
}

}  // namespace gridpin
