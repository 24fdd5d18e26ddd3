#pragma once
// Raw bytes in and out: what a file system hands the text reader and
// writer, and the scratch file a run puts part of its output aside in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "gridpin/failure.h"

namespace gridpin {

/// What identifies one version of a file: a reader compares these to notice
/// that the input was replaced or changed while a run read it. The change
/// time is the system's own: a program that puts the modification time
/// back (rsync -t --inplace, touch -d) cannot set it.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// Raw bytes in. read() gives up to n bytes, 0 at the end, -1 on an error
/// (then failure() says what failed).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::ptrdiff_t read(char* buf, std::size_t n) = 0;
  virtual FileFailure failure() const = 0;
  virtual FileStamp stamp() const = 0;
  /// True for a stream (standard input, a pipe) that gives its bytes once:
  /// it cannot be opened again to look at it once more, and its size is not
  /// known ahead (the stamp's size is 0 then, unless it is a regular file).
  virtual bool read_once() const { return false; }
  /// True when read_at works: a file, whose bytes can be read at any
  /// position, from several threads at once.
  virtual bool positioned() const { return false; }
  /// Up to n bytes from byte `at`, leaving read()'s position alone; 0 at
  /// the end, -1 on an error, said in `failure` (the source's own
  /// failure() is not touched, so threads can read side by side).
  virtual std::ptrdiff_t read_at(std::uint64_t /*at*/, char* /*buf*/, std::size_t /*n*/, FileFailure& failure) const {
    failure = {"the input", FileAction::reading, "it cannot be read at a position"};
    return -1;
  }
  /// Told by its reader how long a line it holds at most: a source that
  /// keeps what it gives for a second reader (standard input, read once
  /// for its header and again for the run) keeps no more than `bytes` of
  /// any one line, which is still too long for that reader to hold.
  virtual void limit_lines(std::size_t /*bytes*/) {}
};

class ScratchFile;

/// Raw bytes out at any position, for a writer that goes back to fill in
/// what it learns only later (an archive's sizes and checksums). Like a
/// ByteSink, nothing is visible under the target name until commit()
/// succeeds, and after a failed write the sink is spoilt.
class PositionedSink {
 public:
  virtual ~PositionedSink() = default;
  virtual bool write_at(std::uint64_t offset, const char* data, std::size_t n) = 0;
  virtual bool commit() = 0;
  virtual void discard() = 0;
  virtual FileFailure failure() const = 0;
};

/// Raw bytes out. Nothing written becomes visible under the target name
/// until commit() succeeds; discard() throws it all away. After a failed
/// write the sink is spoilt: failure() says what failed.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const char* data, std::size_t n) = 0;
  /// Appends up to `most` of the bytes of `part` not yet read back, in a
  /// way of the sink's own, faster than reading them through a buffer (a
  /// copy inside the kernel between two files of one file system), and
  /// adds the number appended to `appended`; empty, nothing done, when it
  /// has none for this part.
  virtual std::optional<bool> append(ScratchFile& /*part*/, std::uint64_t /*most*/, std::uint64_t& /*appended*/) {
    return std::nullopt;
  }
  virtual bool commit() = 0;
  virtual void discard() = 0;
  virtual FileFailure failure() const = 0;

  /// True when write_at and copy_at work: the sink is a file, whose bytes
  /// can be written at any position, from several threads at once.
  virtual bool positioned() const { return false; }
  /// Writes the bytes at byte `at`, leaving write()'s position alone; safe
  /// beside other write_at and copy_at calls on other threads. A failure
  /// spoils the sink (failure() says what failed once the threads are done)
  /// but closes nothing another thread may still be writing through.
  virtual bool write_at(std::uint64_t /*at*/, const char* /*data*/, std::size_t /*n*/) { return false; }
  /// Has the system copy `n` bytes of `part`, from its byte `from`, to
  /// byte `at` of the sink, without bringing them up through a buffer, as
  /// write_at would write them; empty, nothing done, where it cannot.
  virtual std::optional<bool> copy_at(ScratchFile& /*part*/, std::uint64_t /*from*/, std::uint64_t /*n*/,
                                      std::uint64_t /*at*/) {
    return std::nullopt;
  }
};

/// A file a run writes a part of its output into, from start to end, and
/// then reads back once from its start, to copy that part into the output
/// after what had to come before it. It lives beside the output and is
/// gone once the object is destroyed, whatever happened. Its messages name
/// the output: that is the only file the user knows of.
class ScratchFile {
 public:
  virtual ~ScratchFile() = default;
  /// Appends the bytes; false when they could not be written (failure()
  /// says why). Writes after a failed one fail too.
  virtual bool write(const char* data, std::size_t n) = 0;
  /// The bytes written, from the start: up to n at each call, 0 at the
  /// end, -1 on an error. Writing is over once reading has begun.
  virtual std::ptrdiff_t read(char* buf, std::size_t n) = 0;
  virtual FileFailure failure() const = 0;
  /// For parts whose pieces are made on several threads at once: writes
  /// the bytes at byte `at` of the part (write() is not used with it), and
  /// reads them back from any position; each safe beside the others on
  /// other threads. A failed write spoils the part as write() does.
  virtual bool write_at(std::uint64_t at, const char* data, std::size_t n) = 0;
  virtual std::ptrdiff_t read_at(std::uint64_t at, char* buf, std::size_t n) = 0;
};

}  // namespace gridpin
