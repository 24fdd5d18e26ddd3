#pragma once
// Real files.

#include <cstddef>
#include <string>

#include "gridpin/file_system.h"

namespace gridpin {

/// Real files. Writing goes to a temporary file beside the target, created
/// with the permissions of a new file (0666 less the umask) and renamed over
/// the target on close. A scratch file is a hidden temporary file named
/// like those, removed from its folder as soon as it is created: it takes
/// space only while it is open and is never left behind, not even by a
/// run that is killed.
class DiskFileSystem final : public TextFileSystem {
 public:
  Opened<TextReader> OpenTextFile(const std::string& path) override;
  Opened<TextWriter> CreateTextFile(const std::string& path) override;
  bool same_file(const std::string& a, const std::string& b) override;
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override;
  /// Reader and writer block sizes (tests use small ones to cross blocks).
  std::size_t block_size = 1 << 20;
};

}  // namespace gridpin
