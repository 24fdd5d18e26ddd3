#pragma once
// Lines of a text file, read in large blocks and cleaned into UTF-8 that
// XML accepts.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gridpin/byte_io.h"

namespace gridpin {

/// Lines of a text file, read in large blocks.
///
/// CR LF, LF and a lone CR each end a line; a last line without a terminator
/// is read; a UTF-8 byte-order mark at the very start is dropped. Every line
/// comes out as valid UTF-8 holding only characters XML 1.0 allows: a line
/// that is valid UTF-8 keeps its bytes, any other line is read as
/// Windows-1252; forbidden controls (NUL padding of GPS loggers among them)
/// are dropped. Move-only: it owns its source.
class TextReader {
 public:
  explicit TextReader(std::unique_ptr<ByteSource> source, std::size_t block_size = 1 << 20);
  TextReader(TextReader&&) noexcept;
  TextReader& operator=(TextReader&&) noexcept;
  ~TextReader();

  /// True once every byte has been read (or reading failed: see failed()).
  bool AtEndOfStream();
  /// The next line without its terminator; empty at the end. The view stays
  /// valid until the next call on this reader.
  std::string_view ReadLine();
  /// The rest of the file as one text, line ends kept, cleaned like lines;
  /// at most about `most` bytes of it.
  std::string ReadAll(std::size_t most = SIZE_MAX);
  /// For a pass that shares the lines out among threads: replaces `out`
  /// with the raw bytes of the next whole lines, about `want` of them (more
  /// when a line is longer), ending after a line end (the last piece of
  /// the file may lack one). A CR at the end of `out` had no LF after it:
  /// an LF that follows is dropped here, so a CR LF is never cut in two.
  /// LineSplitter splits `out` into the lines ReadLine would have given.
  /// False, `out` empty, at the end of the file or when reading failed.
  bool ReadChunk(std::string& out, std::size_t want);
  /// ReadChunk for a pass that converts each chunk before it reads the
  /// next: where the chunk's lines stand whole in the reader's block, `text`
  /// views them there, with no copy, and stays valid until the next read
  /// from this reader; otherwise the chunk is read into `spare` as
  /// ReadChunk reads it and `text` views that. The same lines either way.
  bool ReadChunk(std::string& spare, std::string_view& text, std::size_t want);

  /// For a pass whose threads each read a block of the file for
  /// themselves: true when the source can be read at any position
  /// (ByteSource::positioned), from several threads at once.
  bool positioned() const { return source_ && source_->positioned(); }
  /// Where in the source the lines not yet handed out begin (past the
  /// lines ReadLine gave, a byte-order mark included).
  std::uint64_t offset() const { return bytes_read_ - (end_ - pos_); }
  /// The lines of the file that begin in bytes [from, to) of it, read at
  /// their position: the file's lines being those from byte `first` (an
  /// offset() once the header line is read) up to byte `end` (its size
  /// as opened). A line begins at `first`, after an LF, and after a CR
  /// that no LF follows. So each line is in exactly one block whatever the
  /// blocks, whole: the line cut at a block's edge is finished by reading
  /// on past the edge, and left out by the block after. `text` gets the
  /// raw lines, as ReadChunk would give them (split by LineSplitter), in
  /// `buffer`, which it views; empty when no line begins in the block.
  /// A line too long to hold (set_line_limit, counted as ReadChunk counts
  /// it, so both give the same lines) ends `text` as an empty line, and
  /// `dropped` says so. Safe beside other calls on other threads. False
  /// when reading failed, with the reason in `failure`.
  bool ReadLinesAt(std::uint64_t first, std::uint64_t from, std::uint64_t to, std::uint64_t end, std::string& buffer,
                   std::string_view& text, bool& dropped, FileFailure& failure) const;

  /// Lines longer than this many bytes are not held in memory: ReadLine and
  /// ReadChunk skip such a line to its end and hand out an empty line in
  /// its place (ReadChunk as the last line of `out`), and line_dropped()
  /// says so until the next read. Lines that fit one block are never
  /// dropped, so the limit counts from the block size up.
  void set_line_limit(std::size_t bytes);
  std::size_t line_limit() const { return line_limit_; }
  bool line_dropped() const { return dropped_; }

  /// Lines handed out so far: the number of the line ReadLine last gave.
  std::uint64_t line_number() const { return line_number_; }
  /// Bytes taken from the source so far, for progress display.
  std::uint64_t bytes_read() const { return bytes_read_; }
  /// The stamp of the source as it was opened.
  const FileStamp& stamp() const { return stamp_; }
  /// True for a stream that cannot be opened again (ByteSource::read_once).
  bool read_once() const { return source_ && source_->read_once(); }
  bool failed() const { return static_cast<bool>(failure_); }
  /// What failed; its message.
  const FileFailure& failure() const { return failure_; }
  std::string error() const { return failure_.message(); }

 private:
  bool fill();
  std::string_view finish_line(std::string_view raw);
  void skip_rest_of_line();

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<char[]> block_;
  std::size_t block_size_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  bool started_ = false;
  std::string carry_;  // a line that spans blocks
  std::string clean_;  // a line that needed cleaning
  std::uint64_t line_number_ = 0;
  std::uint64_t bytes_read_ = 0;
  std::size_t line_limit_ = std::size_t{64} << 20;
  bool dropped_ = false;
  FileStamp stamp_;
  FileFailure failure_;
};

/// The lines of a text that holds whole lines, as TextReader::ReadChunk
/// gives them, split and cleaned by the same code as ReadLine: the same
/// lines come out. Reusable: reset() starts on another text.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text = {}) : rest_(text) {}
  void reset(std::string_view text) { rest_ = text; }
  /// The next line into `line` (valid until the next call); false at the end.
  bool next(std::string_view& line);
  /// The text after the lines given so far.
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
  std::string clean_;
};

/// A reader over a text held in memory (for tests and benchmarks).
TextReader make_string_reader(std::string text, std::size_t block_size = 1 << 16);

}  // namespace gridpin
