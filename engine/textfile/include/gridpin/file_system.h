#pragma once
// The text-file facility: everything the engine reads or writes is opened
// through a TextFileSystem, on disk (DiskFileSystem) or in memory
// (MemoryFileSystem, for tests), so every failure path can be played out
// without touching the disk.

#include <memory>
#include <string>
#include <vector>

#include "gridpin/byte_io.h"
#include "gridpin/failure.h"
#include "gridpin/text_reader.h"
#include "gridpin/text_writer.h"

namespace gridpin {

/// Result of an open: a file, or what failed.
template <class File>
struct Opened {
  std::unique_ptr<File> file;
  FileFailure failure;
  explicit operator bool() const { return file != nullptr; }
  /// "Cannot open PATH for reading: reason"; empty when it opened.
  std::string error() const { return failure.message(); }
};

/// An open that failed.
template <class File>
Opened<File> refused(FileFailure failure) {
  Opened<File> r;
  r.failure = std::move(failure);
  return r;
}

/// The text-file facility.
class TextFileSystem {
 public:
  virtual ~TextFileSystem() = default;
  /// Opens an existing regular file for reading from its start.
  virtual Opened<TextReader> OpenTextFile(const std::string& path) = 0;
  /// Prepares `path` for writing. The old file, if any, stays untouched
  /// until the writer's close() succeeds, which replaces it in one step.
  /// Everything that keeps `path` from taking a new file (its folder
  /// missing, a folder or device of that name, a link that may not be
  /// followed) is found now, before anything is written.
  virtual Opened<TextWriter> CreateTextFile(const std::string& path) = 0;
  /// True when both paths name one existing file (also through links).
  virtual bool same_file(const std::string& a, const std::string& b) = 0;
  /// A scratch file beside `output` (in its folder, so on its disk).
  virtual Opened<ScratchFile> CreateScratchFile(const std::string& output) = 0;
  /// Prepares `path` for writing bytes at any position (an archive), with
  /// the checks and under the rule of CreateTextFile: the old file stays
  /// until commit().
  virtual Opened<PositionedSink> CreateBinaryFile(const std::string& path) {
    return refused<PositionedSink>({path, FileAction::opening_for_writing, "not supported here"});
  }
  /// Opens an existing regular file for reading its raw bytes (an image
  /// to pack into an archive).
  virtual Opened<ByteSource> OpenBinaryFile(const std::string& path) {
    return refused<ByteSource>({path, FileAction::opening_for_reading, "not supported here"});
  }
  /// True when `path` leads to a regular file (a settings file may be
  /// there; a folder or a pipe of that name is none).
  virtual bool regular_file(const std::string& /*path*/) { return false; }
  /// The folder that holds the running program, where a portable copy
  /// keeps its settings; "." when it is not known.
  virtual std::string program_folder() { return "."; }
  /// What the file system did on its own since the last call that the
  /// user should hear of (a temporary file left by an earlier run that it
  /// removed), a line each.
  virtual std::vector<std::string> take_notes() { return {}; }
  /// How messages call the file `path`: the path itself, unless it stands
  /// for something else (a standard stream).
  virtual std::string shown_name(const std::string& path) const { return path; }
};

}  // namespace gridpin
