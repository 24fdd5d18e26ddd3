#pragma once
// KMZ archives: a KML document packed into a zip file with the images it
// uses, so that it is complete on another machine.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gridpin/byte_io.h"
#include "gridpin/file_system.h"

namespace gridpin {

/// What a KMZ archive holds beside its doc.kml.
struct KmzEntries {
  /// An image to pack, read through the file system; empty: none.
  std::string icon_file;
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

/// Writes the archive `path` through `fso`: "doc.kml" with the `size`
/// bytes of `document` (read back from its start, a block at a time, so
/// memory does not grow with the document), then `entries`. The archive
/// replaces `path` in one step once it is complete, as CreateBinaryFile
/// does; entries carry a fixed date, so the same document gives the same
/// archive. Packing a long document takes a while: `packing` hears of it
/// about once per MiB and can stop it, leaving the earlier file as it was.
/// Returns the message of the first failure, empty on success.
std::string write_kmz(TextFileSystem& fso, const std::string& path, ScratchFile& document, std::uint64_t size,
                      const KmzEntries& entries, const PackingHook& packing = {});

/// The KMZ path for a KML path: a last ".kml" becomes ".kmz"; a path
/// without one gets ".kmz" added.
std::string kmz_path_for(const std::string& kml_path);

}  // namespace gridpin
