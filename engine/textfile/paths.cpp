#include "gridpin/paths.h"

#include "gridpin/ascii.h"

namespace gridpin {

namespace {

bool is_separator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// "C:" at the start of a path.
bool has_drive(std::string_view path) {
#ifdef _WIN32
  return path.size() >= 2 && path[1] == ':';
#else
  (void)path;
  return false;
#endif
}

}  // namespace

std::size_t name_start(std::string_view path) {
  for (std::size_t at = path.size(); at > 0; --at)
    if (is_separator(path[at - 1])) return at;
  return has_drive(path) ? 2 : 0;
}

std::string_view name_part(std::string_view path) { return path.substr(name_start(path)); }

std::string_view folder_part(std::string_view path) { return path.substr(0, name_start(path)); }

std::string folder_of(std::string_view path) {
  std::string_view folder = folder_part(path);
  if (folder.empty()) return ".";
  // A root is a folder as it stands: "/", and on Windows "\", "C:" and
  // "C:\"; any other folder loses its last separator.
  const bool root = folder.size() == 1 || (has_drive(folder) && folder.size() <= 3);
  if (!root && is_separator(folder.back())) folder.remove_suffix(1);
  return std::string(folder);
}

std::string joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && !is_separator(path.back()) && !(has_drive(path) && path.size() == 2)) path += folder_separator;
  path += name;
  return path;
}

bool is_absolute(std::string_view path) {
#ifdef _WIN32
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return true;
  return path.size() >= 3 && has_drive(path) && is_separator(path[2]);
#else
  return !path.empty() && path[0] == '/';
#endif
}

std::string_view extension(std::string_view path) {
  const std::string_view name = name_part(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string output_path_for(std::string_view input_path) {
  std::string out(folder_part(input_path));
  const std::string name = ascii_lower(name_part(input_path));
  // A name with no ".csv" to replace would be the input's own name (or an
  // unrelated file's, such as notes.txt for Notes.TXT): it gets ".kml"
  // after it instead.
  if (name.find(".csv") == std::string::npos) return out + name + ".kml";
  for (std::size_t i = 0; i < name.size();) {
    if (name.compare(i, 4, ".csv") == 0) {
      out += ".kml";
      i += 4;
    } else {
      out += name[i++];
    }
  }
  return out;
}

std::string getFileName(std::string_view fullfilepath) { return std::string(name_part(fullfilepath)); }

}  // namespace gridpin
