#pragma once
// A file that failed, as one value: which file, what was being done to it,
// and why it failed. Both file systems keep their failures in this form
// and turn them into the user's message in one place, so the wording
// cannot drift apart between disk and memory, or between open and write.

#include <optional>
#include <string>
#include <utility>

#include "gridpin/file_system.h"

namespace gridpin {

enum class FileAction { opening_for_reading, opening_for_writing, reading, writing };

struct FileError {
  std::string path;
  FileAction action;
  std::string reason;

  /// What the user reads: "Cannot open PATH for reading: reason",
  /// "Cannot open PATH for writing: reason", "Cannot read PATH: reason" or
  /// "Cannot write PATH: reason".
  std::string message() const {
    switch (action) {
      case FileAction::opening_for_reading: return "Cannot open " + path + " for reading: " + reason;
      case FileAction::opening_for_writing: return "Cannot open " + path + " for writing: " + reason;
      case FileAction::reading: return "Cannot read " + path + ": " + reason;
      case FileAction::writing: break;
    }
    return "Cannot write " + path + ": " + reason;
  }
};

/// The message of a failure, empty while there is none: what the error()
/// of a source, sink or scratch file gives.
inline std::string message_of(const std::optional<FileError>& failure) {
  return failure ? failure->message() : std::string();
}

/// An open that failed.
template <class File>
Opened<File> refused(const FileError& failure) {
  Opened<File> r;
  r.error = failure.message();
  return r;
}

}  // namespace gridpin
