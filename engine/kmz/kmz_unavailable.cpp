// A build without libzip (the Windows one): a KMZ archive is refused, with
// the reason, and the earlier output stays as it was.

#include "gridpin/kmz.h"

namespace gridpin {

std::string write_kmz(TextFileSystem&, const std::string& path, ScratchFile&, std::uint64_t, const KmzEntries&,
                      const PackingHook&) {
  return "Cannot write " + path + ": this build of gridpin cannot make KMZ archives; write a .kml file instead";
}

}  // namespace gridpin
