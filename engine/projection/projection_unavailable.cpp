// A build without PROJ (the Windows one: Debian has no PROJ for MinGW).

#include "gridpin/projection.h"

namespace gridpin {

bool projections_available() { return false; }

std::unique_ptr<Projection> Projection::to_wgs84(const std::string&, std::string& error) {
  error =
      "this build of gridpin cannot convert projected coordinates (it has no PROJ); convert the file on Linux, "
      "or export it with latitudes and longitudes";
  return nullptr;
}

}  // namespace gridpin
