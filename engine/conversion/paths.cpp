#include "gridpin/paths.h"

#include "gridpin/ascii.h"
#include "gridpin/kmz.h"

namespace gridpin {

namespace {

// Where the file name starts: after the last folder separator, which on
// Windows is "\" as well as "/" (and the drive of "C:Track.CSV"). On POSIX
// a "\" is a character of the name like any other.
std::size_t name_start(std::string_view path) {
#ifdef _WIN32
  std::size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return path.size() >= 2 && path[1] == ':' ? 2 : 0;
#else
  std::size_t sep = path.rfind('/');
  if (sep == std::string_view::npos) return 0;
#endif
  return sep + 1;
}

}  // namespace

std::string output_path_for(std::string_view input_path) {
  std::size_t name_at = name_start(input_path);
  std::string name = ascii_lower(input_path.substr(name_at));
  std::string out(input_path.substr(0, name_at));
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

std::string run_output_path(const Selections& selections) {
  if (!selections.output_path.empty()) return selections.output_path;
  std::string beside = output_path_for(selections.Text1);
  if (!selections.output_folder.empty()) {
    const std::string& folder = selections.output_folder;
#ifdef _WIN32
    const bool ends_in_separator = folder.back() == '\\' || folder.back() == '/' || folder.back() == ':';
    const char separator = '\\';
#else
    const bool ends_in_separator = folder.back() == '/';
    const char separator = '/';
#endif
    beside = folder + (ends_in_separator ? "" : std::string(1, separator)) + beside.substr(name_start(beside));
  }
  return selections.kmz ? kmz_path_for(beside) : beside;
}

std::string getFileName(std::string_view fullfilepath) {
  std::size_t p = fullfilepath.find_last_of("\\/");
  return std::string(p == std::string_view::npos ? fullfilepath : fullfilepath.substr(p + 1));
}

}  // namespace gridpin
