#pragma once
// Text-file access: everything the engine reads or writes goes through here.
//
// A TextReader turns the bytes of a ByteSource into lines; a TextWriter turns
// lines into the bytes of a ByteSink. Sources and sinks come from a
// TextFileSystem: DiskFileSystem for real files, MemoryFileSystem for tests,
// so every failure path (a failed open, a full disk) can be played out
// without touching the disk.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace gridpin {

/// What identifies one version of a file: a reader compares these to notice
/// that the input was replaced or changed between the two passes of a run.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// Raw bytes in. read() gives up to n bytes, 0 at the end, -1 on an error
/// (then error() says why).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::ptrdiff_t read(char* buf, std::size_t n) = 0;
  virtual std::string error() const = 0;
  virtual FileStamp stamp() const = 0;
};

class ScratchFile;

/// Raw bytes out. Nothing written becomes visible under the target name
/// until commit() succeeds; discard() throws it all away. After a failed
/// write the sink is spoilt: error() says why.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(const char* data, std::size_t n) = 0;
  /// Appends the rest of `part` in a way of the sink's own, faster than
  /// reading it through a buffer; empty, nothing done, when it has none
  /// for this part.
  virtual std::optional<bool> append(ScratchFile& /*part*/) { return std::nullopt; }
  virtual bool commit() = 0;
  virtual void discard() = 0;
  virtual std::string error() const = 0;
};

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
  /// The rest of the file as one text, line ends kept, cleaned like lines.
  std::string ReadAll();
  /// For a pass that shares the lines out among threads: replaces `out`
  /// with the raw bytes of the next whole lines, about `want` of them (more
  /// when a line is longer), ending after a line end (the last piece of
  /// the file may lack one). A CR at the end of `out` had no LF after it:
  /// an LF that follows is dropped here, so a CR LF is never cut in two.
  /// LineSplitter splits `out` into the lines ReadLine would have given.
  /// False, `out` empty, at the end of the file or when reading failed.
  bool ReadChunk(std::string& out, std::size_t want);

  /// Lines handed out so far: the number of the line ReadLine last gave.
  std::uint64_t line_number() const { return line_number_; }
  /// Bytes taken from the source so far, for progress display.
  std::uint64_t bytes_read() const { return bytes_read_; }
  /// The stamp of the source as it was opened.
  const FileStamp& stamp() const { return stamp_; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool fill();
  std::string_view finish_line(std::string_view raw);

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
  FileStamp stamp_;
  std::string error_;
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

 private:
  std::string_view rest_;
  std::string clean_;
};

/// Lines out, through one large buffer. Each writeline appends the text and
/// CR LF. A failed write is remembered: every later call returns false and
/// close() reports it. Move-only: it owns its sink. Destroying a writer that
/// was not closed discards everything it wrote.
class TextWriter {
 public:
  explicit TextWriter(std::unique_ptr<ByteSink> sink, std::size_t buffer_size = 1 << 20);
  TextWriter(TextWriter&&) noexcept;
  TextWriter& operator=(TextWriter&&) noexcept;
  ~TextWriter();

  bool writeline(std::string_view text);
  /// Appends `text` as it is, with no line end of its own.
  bool write(std::string_view text);
  /// Appends the bytes of `part` not yet read back, as they are. A part
  /// that cannot be read fails the writer with the part's error().
  bool append(ScratchFile& part);
  /// Writes out the buffer and publishes the file under its name. False on
  /// any failure, now or earlier; then nothing is published.
  bool close();
  /// Throws away everything written; the target is left as it was.
  void discard();

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool flush();

  std::unique_ptr<ByteSink> sink_;
  std::string buffer_;
  std::size_t buffer_size_;
  bool done_ = false;
  std::string error_;
};

/// A file a run writes a part of its output into, from start to end, and
/// then reads back once from its start, to copy that part into the output
/// after what had to come before it. It lives beside the output and is
/// gone once the object is destroyed, whatever happened. Its messages name
/// the output: that is the only file the user knows of.
class ScratchFile {
 public:
  virtual ~ScratchFile() = default;
  /// Appends the bytes; false when they could not be written (error() says
  /// why). Writes after a failed one fail too.
  virtual bool write(const char* data, std::size_t n) = 0;
  /// The bytes written, from the start: up to n at each call, 0 at the
  /// end, -1 on an error. Writing is over once reading has begun.
  virtual std::ptrdiff_t read(char* buf, std::size_t n) = 0;
  virtual std::string error() const = 0;
};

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
};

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

  Opened<TextReader> OpenTextFile(const std::string& path) override;
  Opened<TextWriter> CreateTextFile(const std::string& path) override;
  bool same_file(const std::string& a, const std::string& b) override;
  /// Held in `files`, under a hidden name beside the output, while the
  /// scratch file exists, so tests can see it come and go.
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override;

 private:
  unsigned scratch_count_ = 0;
};

/// A reader over a text held in memory (for tests and benchmarks).
TextReader make_string_reader(std::string text, std::size_t block_size = 1 << 16);

/// Cleans `in` into `out` by the reader's rules (valid UTF-8 kept, else
/// Windows-1252; XML-forbidden characters dropped). CR, LF and TAB stay.
void clean_text(std::string_view in, std::string& out);

}  // namespace gridpin
