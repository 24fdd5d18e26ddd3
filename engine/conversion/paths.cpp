#include "conversion/paths.h"

#include "conversion/state.h"

namespace gridpin {

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string output_path_for(std::string_view input_path) {
  std::size_t slash = input_path.rfind('/');
  std::size_t name_at = slash == std::string_view::npos ? 0 : slash + 1;
  std::string name = ascii_lower(input_path.substr(name_at));
  std::string out(input_path.substr(0, name_at));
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

std::string getFileName(std::string_view fullfilepath) {
  std::size_t p = fullfilepath.find_last_of("\\/");
  return std::string(p == std::string_view::npos ? fullfilepath : fullfilepath.substr(p + 1));
}

Selections default_selections(const ConversionState& state, std::string path) {
  Selections s;
  s.Text1 = std::move(path);
  s.LAT_COL = state.pos_lat;
  s.LON_COL = state.pos_lon;
  s.ELEV_COL = state.pos_elev;
  s.NAME_COL = state.pos_name;
  s.ICON_COL = state.pos_icon;
  s.FIELDS.assign(state.header.size(), true);
  return s;
}

}  // namespace gridpin
