#pragma once
// Lines out, through one large buffer, into a sink that publishes them
// only once the whole text is written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "gridpin/byte_io.h"

namespace gridpin {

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
  /// The same a step at a time: appends up to `most` of those bytes and
  /// says in `appended` how many (0 once the part is all appended), so a
  /// long copy can report its progress between steps.
  bool append(ScratchFile& part, std::uint64_t most, std::uint64_t& appended);
  /// For a run whose threads write their pieces at their places: once what
  /// was written through the buffer is out, the sink itself when it writes
  /// at positions (ByteSink::positioned), null otherwise or when writing
  /// failed. Writes through it come after those through this writer, and
  /// close() publishes them all.
  ByteSink* positioned_sink();
  /// Writes out the buffer and publishes the file under its name. False on
  /// any failure, now or earlier; then nothing is published.
  bool close();
  /// Throws away everything written; the target is left as it was.
  void discard();

  bool failed() const { return static_cast<bool>(failure_); }
  /// What failed, first; its message.
  const FileFailure& failure() const { return failure_; }
  std::string error() const { return failure_.message(); }

 private:
  bool flush();
  /// Takes the sink's failure (or `from`'s, a part being appended) as the
  /// writer's; false.
  bool fail(const FileFailure& failure);

  std::unique_ptr<ByteSink> sink_;
  std::string buffer_;
  std::size_t buffer_size_;
  bool done_ = false;
  FileFailure failure_;
};

}  // namespace gridpin
