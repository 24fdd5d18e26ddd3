/*
 * Plays a disk in memory: readers work on a private copy of a text taken when they are opened,
 * writers gather bytes of their own and put them into the file system's `files` map when they
 * commit, and scratch files live in that map directly. The writers and scratch files hold a
 * reference to the file system, which must therefore outlive them. They read fail_after_bytes at
 * every write, against each file's own size and not a total, and a write that would pass it sets a
 * failure that is never cleared.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "gridpin/memory_file_system.h"
#include "gridpin/paths.h"

namespace gridpin {

namespace {

// What a write past fail_after_bytes gives, as a full disk would.
constexpr const char* no_space = "No space left on device";

// Reads by cursor (read) and by position (read_at) are independent: read_at leaves pos_ alone and
// the text never changes, so it needs no lock when several threads call it.
class StringSource final : public ByteSource {
 public:
  explicit StringSource(std::string text) : text_(std::move(text)) {
    stamp_.size = text_.size();
    // There is no clock here, so a hash of the content stands in for the modification time: equal
    // texts get equal stamps, and a changed text shows as changed even when its size stays the
    // same.
    stamp_.modified_ns = static_cast<std::int64_t>(std::hash<std::string>{}(text_));
  }
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    // pos_ never passes the size, so the subtraction cannot wrap; at the end k is 0, which is also
    // what is returned.
    std::size_t k = std::min(n, text_.size() - pos_);
    std::memcpy(buf, text_.data() + pos_, k);
    pos_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }
  FileFailure failure() const override { return {}; }
  FileStamp stamp() const override { return stamp_; }
  bool positioned() const override { return true; }
  std::ptrdiff_t read_at(std::uint64_t at, char* buf, std::size_t n, FileFailure&) const override {
    // Compared in 64 bits before the cast below, so a huge position cannot be narrowed into a
    // valid one.
    if (at >= text_.size()) return 0;
    const std::size_t k = std::min<std::size_t>(n, text_.size() - static_cast<std::size_t>(at));
    std::memcpy(buf, text_.data() + at, k);
    return static_cast<std::ptrdiff_t>(k);
  }

 private:
  std::string text_;
  std::size_t pos_ = 0;
  FileStamp stamp_;
};

// A file being written that takes the place of `path` in fs.files only at
// commit, under the injected full disk. Both sinks of this file system, of
// text (append) and of archives (write_at), are one.
class PendingText final : public ByteSink, public PositionedSink {
 public:
  PendingText(MemoryFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}

  bool write(const char* data, std::size_t n) override {
    std::lock_guard lock(mutex_);
    return put(text_.size(), data, n);
  }
  // Threads of a run write their pieces side by side.
  bool write_at(std::uint64_t offset, const char* data, std::size_t n) override {
    std::lock_guard lock(mutex_);
    return put(offset, data, n);
  }
  bool positioned() const override { return true; }
  // After a failed write the entry in `files` keeps its old content. The text is moved out, so
  // this is the last step, once all writes have returned.
  bool commit() override {
    if (failure_) return false;
    fs_.files[path_] = std::move(text_);
    return true;
  }
  // Nothing was put into `files` yet, so dropping the text is enough to leave the old file as it
  // was.
  void discard() override { text_.clear(); }
  FileFailure failure() const override {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  // The caller holds mutex_. With a limit of 10, a write of 4 bytes at 8 ends at 12 and fails
  // without storing any part of it; one that ends at exactly 10 passes.
  bool put(std::uint64_t offset, const char* data, std::size_t n) {
    const std::size_t end = static_cast<std::size_t>(offset) + n;
    if (failure_) return false;
    if (fs_.fail_after_bytes && end > *fs_.fail_after_bytes) {
      failure_ = {path_, FileAction::writing, no_space};
      return false;
    }
    // A write past the end fills the gap with zero bytes: 2 bytes at 5 into a text of 3 give 7
    // bytes, of which 3 and 4 are zero until another piece covers them.
    if (text_.size() < end) text_.resize(end);
    text_.replace(static_cast<std::size_t>(offset), n, data, n);
    return true;
  }

  MemoryFileSystem& fs_;
  mutable std::mutex mutex_;
  std::string path_;
  std::string text_;
  FileFailure failure_;
};

// Its bytes stand in fs.files under its hidden name for as long as it lives.
class StringScratch final : public ScratchFile {
 public:
  // Indexing the map creates the empty entry. It uses name_, not the moved-from parameter, which
  // works because name_ is declared before text_ and so is initialized first.
  StringScratch(MemoryFileSystem& fs, std::string name, std::string output)
      : fs_(fs), name_(std::move(name)), output_(std::move(output)), text_(fs_.files[name_]) {}
  ~StringScratch() override { fs_.files.erase(name_); }
  // A copy would share the map entry, and the first of the two destroyed would erase it under the
  // other.
  StringScratch(const StringScratch&) = delete;
  StringScratch& operator=(const StringScratch&) = delete;

  bool write(const char* data, std::size_t n) override {
    std::lock_guard lock(mutex_);
    return put(text_.size(), data, n);
  }
  // Reading has its own cursor, while write always appends at the end, so the two can alternate;
  // read_at does not move the cursor.
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    std::lock_guard lock(mutex_);
    const std::ptrdiff_t k = get(pos_, buf, n);
    if (k > 0) pos_ += static_cast<std::size_t>(k);
    return k;
  }
  bool write_at(std::uint64_t at, const char* data, std::size_t n) override {
    std::lock_guard lock(mutex_);
    return put(static_cast<std::size_t>(at), data, n);
  }
  std::ptrdiff_t read_at(std::uint64_t at, char* buf, std::size_t n) override {
    std::lock_guard lock(mutex_);
    return get(static_cast<std::size_t>(at), buf, n);
  }
  FileFailure failure() const override {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  bool put(std::size_t at, const char* data, std::size_t n) {
    if (failure_) return false;
    if (fs_.fail_after_bytes && std::max(text_.size(), at + n) > *fs_.fail_after_bytes) {
      // The failure names the output the user asked for, not the hidden scratch name.
      failure_ = {output_, FileAction::writing, no_space};
      return false;
    }
    if (text_.size() < at + n) text_.resize(at + n);
    text_.replace(at, n, data, n);
    return true;
  }
  // Once a write has failed, reads fail too. A position past the end is clamped: at 9 in a text of
  // 5 bytes, k is 0 and the pointer stays at the end of the text.
  std::ptrdiff_t get(std::size_t at, char* buf, std::size_t n) const {
    if (failure_) return -1;
    const std::size_t k = std::min(n, text_.size() - std::min(text_.size(), at));
    std::memcpy(buf, text_.data() + std::min(text_.size(), at), k);
    return static_cast<std::ptrdiff_t>(k);
  }

  MemoryFileSystem& fs_;
  std::string name_, output_;
  // A std::map keeps references to its elements valid while other entries come and go, so several
  // scratch files can be open at once.
  std::string& text_;  // its entry in fs.files, which stays where it is
  std::size_t pos_ = 0;
  mutable std::mutex mutex_;
  FileFailure failure_;
};

}  // namespace

Opened<ScratchFile> MemoryFileSystem::CreateScratchFile(const std::string& output) {
  if (fail_create) return refused<ScratchFile>({output, FileAction::opening_for_writing, *fail_create});
  // The first scratch file for "/data/track.kml" is "/data/.track.kml.part-scratch-0"; the counter
  // goes up with each one, so two for the same output never share an entry.
  std::string name = std::string(folder_part(output)) + "." + std::string(name_part(output)) + ".part-scratch-" +
                     std::to_string(scratch_count_++);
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
  r.file = std::make_unique<TextWriter>(std::make_unique<PendingText>(*this, path), block_size);
  return r;
}

Opened<PositionedSink> MemoryFileSystem::CreateBinaryFile(const std::string& path) {
  if (fail_create) return refused<PositionedSink>({path, FileAction::opening_for_writing, *fail_create});
  Opened<PositionedSink> r;
  r.file = std::make_unique<PendingText>(*this, path);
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

bool MemoryFileSystem::regular_file(const std::string& path) { return files.count(path) != 0; }

std::string MemoryFileSystem::program_folder() { return program; }

TextReader make_string_reader(std::string text, std::size_t block_size) {
  return TextReader(std::make_unique<StringSource>(std::move(text)), block_size);
}

}  // namespace gridpin
