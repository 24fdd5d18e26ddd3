#pragma once
// The text-file facility: everything the engine reads or writes is opened
// through a TextFileSystem, on disk (DiskFileSystem) or in memory
// (MemoryFileSystem, for tests), so every failure path can be played out
// without touching the disk.

#include <memory>
#include <string>

#include "gridpin/byte_io.h"
#include "gridpin/text_reader.h"
#include "gridpin/text_writer.h"

namespace gridpin {

/// Result of an open: a file, or the reason there is none.
template <class File>
struct Opened {
  std::unique_ptr<File> file;
  std::string error;  // "Cannot open PATH for reading: reason"
  explicit operator bool() const { return file != nullptr; }
};

/// The text-file facility.
class TextFileSystem {
 public:
  virtual ~TextFileSystem() = default;
  /// Opens an existing regular file for reading from its start.
  virtual Opened<TextReader> OpenTextFile(const std::string& path) = 0;
  /// Prepares `path` for writing. The old file, if any, stays untouched
  /// until the writer's close() succeeds, which replaces it in one step.
  virtual Opened<TextWriter> CreateTextFile(const std::string& path) = 0;
  /// True when both paths name one existing file (also through links).
  virtual bool same_file(const std::string& a, const std::string& b) = 0;
  /// A scratch file beside `output` (in its folder, so on its disk).
  virtual Opened<ScratchFile> CreateScratchFile(const std::string& output) = 0;
  /// Prepares `path` for writing bytes at any position (an archive), under
  /// the rule of CreateTextFile: the old file stays until commit().
  virtual Opened<PositionedSink> CreateBinaryFile(const std::string& path) {
    return {nullptr, "Cannot open " + path + " for writing: not supported here"};
  }
  /// Opens an existing regular file for reading its raw bytes (an image
  /// to pack into an archive).
  virtual Opened<ByteSource> OpenBinaryFile(const std::string& path) {
    return {nullptr, "Cannot open " + path + " for reading: not supported here"};
  }
  /// How messages call the file `path`: the path itself, unless it stands
  /// for something else (a standard stream).
  virtual std::string shown_name(const std::string& path) const { return path; }
};

}  // namespace gridpin
