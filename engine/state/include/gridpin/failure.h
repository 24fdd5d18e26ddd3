#pragma once
// A file that failed, as one value: which file, what was being done to it
// and the system's reason. The file systems give their failures in this
// form, a run passes it on in its report, and the words the user reads are
// made of it in one place (message()), so they cannot drift apart between
// disk and memory, open and write, a document and an archive.

#include <string>

namespace gridpin {

/// What was being done to a file when it failed; none: nothing failed.
enum class FileAction { none, opening_for_reading, opening_for_writing, reading, writing };

struct FileFailure {
  /// The file as messages name it (as the user gave it, or "standard
  /// output").
  std::string path;
  FileAction action = FileAction::none;
  /// The system's reason ("No such file or directory"), or the refusal's
  /// ("its folder /x does not exist").
  std::string reason;

  explicit operator bool() const { return action != FileAction::none; }
  /// What the user reads: "Cannot open PATH for reading: reason", "Cannot
  /// open PATH for writing: reason", "Cannot read PATH: reason" or "Cannot
  /// write PATH: reason"; empty when nothing failed.
  std::string message() const;
};

}  // namespace gridpin
