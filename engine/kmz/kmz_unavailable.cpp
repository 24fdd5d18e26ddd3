// A build without libzip: no KMZ archive is made. A run asks
// kmz_available() before it reads anything, so write_deflated_kmz is never
// reached; were it, it says why and leaves the earlier output as it was.

#include "gridpin/kmz.h"

namespace gridpin {

bool kmz_available() { return false; }

std::string kmz_unavailable_reason() {
  return "this build of gridpin cannot make KMZ archives; write a .kml file instead";
}

struct PieceDeflater::Stream {};
PieceDeflater::PieceDeflater() = default;
PieceDeflater::~PieceDeflater() = default;
PieceDeflater::PieceDeflater(PieceDeflater&&) noexcept = default;
std::uint32_t PieceDeflater::deflate(std::string_view, bool, std::string& out) {
  out.clear();
  return 0;
}

std::uint32_t crc32_joined(std::uint32_t, std::uint32_t, std::uint64_t) { return 0; }

RunReport::Failure write_deflated_kmz(PositionedSink& out, const std::string& path, const DeflatedDocument&,
                                      const KmzEntries&, const PackingHook&) {
  out.discard();
  return {RunReport::Failure::Side::build, {path, FileAction::opening_for_writing, kmz_unavailable_reason()}};
}

}  // namespace gridpin
