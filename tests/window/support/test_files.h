#pragma once
// File systems that play a user's circumstances out for the window's
// tests: a run held at a point until the test has acted on it, and a
// folder the user may not write to.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "gridpin/file_system.h"

namespace gridpin::test {

/// Opened once by the test; until then a GatedFileSystem's reading waits.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

class GatedSource final : public ByteSource {
 public:
  GatedSource(std::string bytes, std::size_t gate_at, Gate& gate)
      : bytes_(std::move(bytes)), gate_at_(gate_at), gate_(gate) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    if (pos_ >= gate_at_) gate_.wait();
    n = std::min(n, bytes_.size() - pos_);
    std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  FileFailure failure() const override { return {}; }
  FileStamp stamp() const override { return {0, 0, bytes_.size(), 0}; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::size_t gate_at_;
  Gate& gate_;
};

/// The files of `inner`, except that reading a text file past `gate_at`
/// bytes waits for the gate: a run is sure to be under way when the test
/// acts on it.
class GatedFileSystem final : public TextFileSystem {
 public:
  GatedFileSystem(TextFileSystem& inner, std::size_t gate_at, Gate& gate)
      : inner_(inner), gate_at_(gate_at), gate_(gate) {}
  Opened<TextReader> OpenTextFile(const std::string& path) override {
    Opened<ByteSource> raw = inner_.OpenBinaryFile(path);
    if (!raw) return refused<TextReader>(raw.failure);
    std::string bytes;
    char block[1 << 16];
    for (std::ptrdiff_t got; (got = raw.file->read(block, sizeof block)) > 0;)
      bytes.append(block, static_cast<std::size_t>(got));
    Opened<TextReader> opened;
    opened.file = std::make_unique<TextReader>(std::make_unique<GatedSource>(std::move(bytes), gate_at_, gate_),
                                               std::size_t{64} << 10);
    return opened;
  }
  Opened<TextWriter> CreateTextFile(const std::string& path) override { return inner_.CreateTextFile(path); }
  bool same_file(const std::string& a, const std::string& b) override { return inner_.same_file(a, b); }
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override { return inner_.CreateScratchFile(output); }
  Opened<PositionedSink> CreateBinaryFile(const std::string& path) override { return inner_.CreateBinaryFile(path); }
  Opened<ByteSource> OpenBinaryFile(const std::string& path) override { return inner_.OpenBinaryFile(path); }

 private:
  TextFileSystem& inner_;
  std::size_t gate_at_;
  Gate& gate_;
};

/// The files of `inner`, except that nothing can be written in `folder`,
/// as in a folder the user may not write to: neither a document nor an
/// archive.
class RefusingFileSystem final : public TextFileSystem {
 public:
  RefusingFileSystem(TextFileSystem& inner, std::string folder) : inner_(inner), folder_(std::move(folder)) {}
  Opened<TextReader> OpenTextFile(const std::string& path) override { return inner_.OpenTextFile(path); }
  Opened<TextWriter> CreateTextFile(const std::string& path) override {
    if (refuses(path)) return refused<TextWriter>({path, FileAction::opening_for_writing, "Permission denied"});
    return inner_.CreateTextFile(path);
  }
  bool same_file(const std::string& a, const std::string& b) override { return inner_.same_file(a, b); }
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override { return inner_.CreateScratchFile(output); }
  Opened<PositionedSink> CreateBinaryFile(const std::string& path) override {
    if (refuses(path)) return refused<PositionedSink>({path, FileAction::opening_for_writing, "Permission denied"});
    return inner_.CreateBinaryFile(path);
  }
  Opened<ByteSource> OpenBinaryFile(const std::string& path) override { return inner_.OpenBinaryFile(path); }

 private:
  bool refuses(const std::string& path) const { return path.rfind(folder_ + "/", 0) == 0; }

  TextFileSystem& inner_;
  std::string folder_;
};

}  // namespace gridpin::test
