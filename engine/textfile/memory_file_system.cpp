#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "file_error.h"
#include "gridpin/memory_file_system.h"

namespace gridpin {

namespace {

// What a write past fail_after_bytes gives, as a full disk would.
constexpr const char* no_space = "No space left on device";

class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {
    stamp_.size = text_.size();
    stamp_.modified_ns = static_cast<std::int64_t>(std::hash<std::string>{}(text_));
  }
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    std::size_t k = std::min(n, text_.size() - pos_);
    std::memcpy(buf, text_.data() + pos_, k);
    pos_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }
  std::string error() const override { return {}; }
  FileStamp stamp() const override { return stamp_; }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  FileStamp stamp_;
};

// A file being written that takes the place of `path` in fs.files only at
// commit; both sinks of this file system, of text and of archives, write
// one, under the same injected full disk.
class PendingText {
 public:
  PendingText(MemoryFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  std::string& text() { return text_; }
  /// False, the sink spoilt, when the file may not grow to `size` bytes.
  bool room_for(std::size_t size) {
    if (error_) return false;
    if (fs_.fail_after_bytes && size > *fs_.fail_after_bytes) {
      error_ = FileError{path_, FileAction::writing, no_space};
      return false;
    }
    return true;
  }
  bool commit() {
    if (error_) return false;
    fs_.files[path_] = std::move(text_);
    return true;
  }
  void discard() { text_.clear(); }
  std::string error() const { return message_of(error_); }

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  std::string text_;
  std::optional<FileError> error_;
};

class StringSink final : public ByteSink {
 public:
  StringSink(MemoryFileSystem& fs, std::string path) : file_(fs, std::move(path)) {}
  bool write(const char* data, std::size_t n) override {
    if (!file_.room_for(file_.text().size() + n)) return false;
    file_.text().append(data, n);
    return true;
  }
  bool commit() override { return file_.commit(); }
  void discard() override { file_.discard(); }
  std::string error() const override { return file_.error(); }

 private:
  PendingText file_;
};

class StringPositionedSink final : public PositionedSink {
 public:
  StringPositionedSink(MemoryFileSystem& fs, std::string path) : file_(fs, std::move(path)) {}
  bool write_at(std::uint64_t offset, const char* data, std::size_t n) override {
    const std::size_t end = static_cast<std::size_t>(offset) + n;
    if (!file_.room_for(end)) return false;
    std::string& text = file_.text();
    if (text.size() < end) text.resize(end);
    text.replace(static_cast<std::size_t>(offset), n, data, n);
    return true;
  }
  bool commit() override { return file_.commit(); }
  void discard() override { file_.discard(); }
  std::string error() const override { return file_.error(); }

 private:
  PendingText file_;
};

// Its bytes stand in fs.files under its hidden name for as long as it lives.
class StringScratch final : public ScratchFile {
 public:
  StringScratch(MemoryFileSystem& fs, std::string name, std::string output)
      : fs_(fs), name_(std::move(name)), output_(std::move(output)) {
    fs_.files[name_];
  }
  ~StringScratch() override { fs_.files.erase(name_); }
  StringScratch(const StringScratch&) = delete;
  StringScratch& operator=(const StringScratch&) = delete;

  bool write(const char* data, std::size_t n) override {
    if (error_) return false;
    std::string& text = fs_.files[name_];
    if (fs_.fail_after_bytes && text.size() + n > *fs_.fail_after_bytes) {
      error_ = FileError{output_, FileAction::writing, no_space};
      return false;
    }
    text.append(data, n);
    return true;
  }
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    if (error_) return -1;
    const std::string& text = fs_.files[name_];
    std::size_t k = std::min(n, text.size() - std::min(text.size(), pos_));
    std::memcpy(buf, text.data() + pos_, k);
    pos_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }
  std::string error() const override { return message_of(error_); }

 private:
  MemoryFileSystem& fs_;
  std::string name_, output_;
  std::size_t pos_ = 0;
  std::optional<FileError> error_;
};

}  // namespace

Opened<ScratchFile> MemoryFileSystem::CreateScratchFile(const std::string& output) {
  if (fail_create) return refused<ScratchFile>({output, FileAction::opening_for_writing, *fail_create});
  const std::size_t slash = output.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  std::string name =
      output.substr(0, name_at) + "." + output.substr(name_at) + ".part-scratch-" + std::to_string(scratch_count_++);
  Opened<ScratchFile> r;
  r.file = std::make_unique<StringScratch>(*this, std::move(name), output);
  return r;
}

Opened<TextReader> MemoryFileSystem::OpenTextFile(const std::string& path) {
  auto it = files.find(path);
  if (it == files.end())
    return refused<TextReader>({path, FileAction::opening_for_reading, "No such file or directory"});
  Opened<TextReader> r;
  r.file = std::make_unique<TextReader>(std::make_unique<StringSource>(it->second), block_size);
  return r;
}

Opened<TextWriter> MemoryFileSystem::CreateTextFile(const std::string& path) {
  if (fail_create) return refused<TextWriter>({path, FileAction::opening_for_writing, *fail_create});
  Opened<TextWriter> r;
  r.file = std::make_unique<TextWriter>(std::make_unique<StringSink>(*this, path), block_size);
  return r;
}

Opened<PositionedSink> MemoryFileSystem::CreateBinaryFile(const std::string& path) {
  if (fail_create) return refused<PositionedSink>({path, FileAction::opening_for_writing, *fail_create});
  Opened<PositionedSink> r;
  r.file = std::make_unique<StringPositionedSink>(*this, path);
  return r;
}

Opened<ByteSource> MemoryFileSystem::OpenBinaryFile(const std::string& path) {
  auto it = files.find(path);
  if (it == files.end())
    return refused<ByteSource>({path, FileAction::opening_for_reading, "No such file or directory"});
  Opened<ByteSource> r;
  r.file = std::make_unique<StringSource>(it->second);
  return r;
}

bool MemoryFileSystem::same_file(const std::string& a, const std::string& b) { return a == b; }

TextReader make_string_reader(std::string text, std::size_t block_size) {
  return TextReader(std::make_unique<StringSource>(std::move(text)), block_size);
}

}  // namespace gridpin
