#include "gridpin/state.h"

namespace gridpin {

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
