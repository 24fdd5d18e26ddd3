// A build without libzip: no KMZ archive is made. A run asks
// kmz_available() before it reads anything, so write_kmz is never reached;
// were it, it says why and leaves the earlier output as it was.

#include "gridpin/kmz.h"

namespace gridpin {

bool kmz_available() { return false; }

RunReport::Failure write_kmz(PositionedSink& out, const std::string& path, ScratchFile&, std::uint64_t,
                             const KmzEntries&, const PackingHook&) {
  out.discard();
  return {RunReport::Failure::Side::build, {path, FileAction::opening_for_writing, kmz_unavailable_reason}};
}

}  // namespace gridpin
