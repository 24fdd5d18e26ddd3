#pragma once
// KMZ archives: a KML document packed into a zip file with the images it
// uses, so that it is complete on another machine.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "gridpin/byte_io.h"
#include "gridpin/state.h"

namespace gridpin {

/// True when this build makes KMZ archives and the library it makes them
/// with can be loaded (on Linux libzip is opened when an archive is first
/// asked for, not at start-up); a build without libzip (GRIDPIN_KMZ off)
/// makes none. A run refuses an archive it cannot make before it reads
/// anything.
bool kmz_available();

/// Why no KMZ archive can be made, when kmz_available() is false: the
/// build has no libzip, or the library cannot be loaded (and which package
/// to install).
std::string kmz_unavailable_reason();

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

/// Deflates a document piece by piece, each piece on its own, so that
/// threads can deflate the pieces of one document side by side (as pigz
/// does): the pieces' outputs, joined in the document's order, make the one
/// deflate stream of the archive's doc.kml. Each piece's bytes depend on
/// the piece alone, so the same pieces give the same archive however many
/// threads made them. One per thread.
class PieceDeflater {
 public:
  PieceDeflater();
  ~PieceDeflater();
  PieceDeflater(PieceDeflater&& other) noexcept;
  PieceDeflater& operator=(PieceDeflater&&) = delete;
  PieceDeflater(const PieceDeflater&) = delete;
  /// Replaces `out` with `text` deflated; `last`: the document's last
  /// piece, which ends the stream. Gives the CRC-32 of `text`.
  std::uint32_t deflate(std::string_view text, bool last, std::string& out);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

/// The CRC-32 of two pieces one after the other, from each one's CRC-32
/// and the second one's length.
std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_bytes);

/// What the archive's doc.kml is: its deflated bytes, all of `deflated`
/// from its start (`deflated_bytes` of them), and what they stand for.
struct DeflatedDocument {
  ScratchFile* deflated = nullptr;
  std::uint64_t deflated_bytes = 0;
  std::uint64_t size = 0;  // of the document itself
  std::uint32_t crc = 0;
};

/// Writes the archive `path` into `out` (which the file system's
/// CreateBinaryFile made of it): "doc.kml" with the document's deflated
/// bytes, which libzip takes as they are, then `entries`, and commits
/// `out`, which replaces `path` in one step. Entries carry a fixed date, so
/// the same document gives the same archive. `packing` hears of the
/// deflated bytes packed so far before each read of them and once all are
/// read, before the archive is completed; false stops, leaving `out`
/// discarded and the earlier file as it was (side none, as no file
/// failed). Returns what failed first (the archive or the document: the
/// output side; the icon: the input side); side none on success, when
/// `out` is committed.
RunReport::Failure write_deflated_kmz(PositionedSink& out, const std::string& path, const DeflatedDocument& document,
                                      const KmzEntries& entries, const PackingHook& packing = {});

/// The KMZ path for a KML path: a last ".kml" becomes ".kmz"; a path
/// without one gets ".kmz" added.
std::string kmz_path_for(const std::string& kml_path);

}  // namespace gridpin
