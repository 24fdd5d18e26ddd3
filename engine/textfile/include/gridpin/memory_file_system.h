#pragma once
// Files held in memory, for tests and fuzzing.

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "gridpin/file_system.h"

namespace gridpin {

/// Files held in memory, with faults to inject for tests and fuzzing.
class MemoryFileSystem final : public TextFileSystem {
 public:
  std::map<std::string, std::string> files;
  /// A write fails once a file being written (a scratch file too) would
  /// exceed this many bytes.
  std::optional<std::size_t> fail_after_bytes;
  /// Opens for writing fail with this reason when set.
  std::optional<std::string> fail_create;
  std::size_t block_size = 1 << 16;
  /// The folder program_folder() gives.
  std::string program = "/prog";

  /// A file of `files`, read as it is now; "No such file or directory" for
  /// any other name.
  Opened<TextReader> OpenTextFile(const std::string& path) override;
  /// Refused with fail_create when set; the text takes its place in `files`
  /// at close.
  Opened<TextWriter> CreateTextFile(const std::string& path) override;
  /// Held in `files`, under a hidden name beside the output, while the
  /// scratch file exists, so tests can see it come and go.
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override;
  /// As CreateTextFile, written at positions.
  Opened<PositionedSink> CreateBinaryFile(const std::string& path) override;
  /// As OpenTextFile, the bytes as they are.
  Opened<ByteSource> OpenBinaryFile(const std::string& path) override;
  /// The same name: memory has no links.
  bool same_file(const std::string& a, const std::string& b) override;
  /// True for every file in `files`.
  bool regular_file(const std::string& path) override;
  /// `program`.
  std::string program_folder() override;

 private:
  unsigned scratch_count_ = 0;
};

}  // namespace gridpin
