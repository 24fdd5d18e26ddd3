#pragma once
// KMZ archives: a KML document packed into a zip file with the images it
// uses, so that it is complete on another machine.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gridpin/byte_io.h"
#include "gridpin/state.h"

namespace gridpin {

/// True when this build makes KMZ archives; a build without libzip
/// (GRIDPIN_KMZ off) makes none, and a run refuses one before it reads
/// anything.
bool kmz_available();

/// Why such a build refuses a KMZ archive.
inline constexpr const char* kmz_unavailable_reason =
    "this build of gridpin cannot make KMZ archives; write a .kml file instead";

/// What a KMZ archive holds beside its doc.kml.
struct KmzEntries {
  /// An image to pack, open for reading its bytes; null: none.
  ByteSource* icon = nullptr;
  /// Its name inside the archive ("files/pin.png"), as the document
  /// refers to it.
  std::string icon_name;
};

/// A sink that appends what a TextWriter writes to `part`, adding the
/// number of bytes to `written`; its commit only says whether all went in.
/// `part` and `written` must outlive it.
std::unique_ptr<ByteSink> scratch_sink(ScratchFile& part, std::uint64_t& written);

/// Told now and then, while the document is packed, how many of its bytes
/// are packed so far; returning false abandons the archive. May be empty.
using PackingHook = std::function<bool(std::uint64_t packed)>;

/// Writes the archive `path` into `out` (which the file system's
/// CreateBinaryFile made of it): "doc.kml" with the `size` bytes of
/// `document` (read back from its start, a block at a time, so memory does
/// not grow with the document), then `entries`, and commits `out`, which
/// replaces `path` in one step. Entries carry a fixed date, so the same
/// document gives the same archive. Packing a long document takes a while:
/// `packing` hears of it about once per MiB and can stop it, `out` then
/// discarded and the earlier file left as it was. Returns what failed
/// first (the archive or the document: the output side; the icon: the
/// input side); side none on success, when `out` is committed.
RunReport::Failure write_kmz(PositionedSink& out, const std::string& path, ScratchFile& document, std::uint64_t size,
                             const KmzEntries& entries, const PackingHook& packing = {});

/// The KMZ path for a KML path: a last ".kml" becomes ".kmz"; a path
/// without one gets ".kmz" added.
std::string kmz_path_for(const std::string& kml_path);

}  // namespace gridpin
