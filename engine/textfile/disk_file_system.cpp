// Real files, on POSIX and on Windows alike: what is refused and why, how a
// link is followed, how a new file takes the place of the old one, standard
// streams and the messages, over the system calls of system_calls.h.

#include "gridpin/disk_file_system.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "gridpin/paths.h"
#include "system_calls.h"
#include "temporary_names.h"

namespace gridpin {

namespace {

/// What the standard streams are called in messages.
constexpr const char* stdin_name = "standard input";
constexpr const char* stdout_name = "standard output";

const char* const not_regular_for_writing =
    " (a device, a pipe or an open stream); to write to standard output, use -o -";

// This process as its temporary names carry it: its PID and when it
// started, so that a later run can tell the files of a process that is
// gone from those of one that still runs. Asked afresh for each name (a
// few a run): a process made by fork() is another process.
std::string process_tag() {
  const unsigned long pid = sys::process_id();
  return std::to_string(pid) + "-" + std::to_string(sys::process_start(pid));
}

// A fresh hidden name beside `path`, ".<name>.part-<pid>-<start>-<n>",
// with as much of the name as the file systems' limit of 255 bytes leaves
// room for: a long output name must not make its temporary name too long.
std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::string suffix = ".part-" + process_tag() + "-" + std::to_string(counter++);
  const std::string_view name = name_part(path);
  return std::string(folder_part(path)) + "." + std::string(name.substr(0, 255 - 1 - suffix.size())) + suffix;
}

// The PID and start time that a name made by temporary_name carries; false
// for any other name.
bool temporary_of(std::string_view name, unsigned long& pid, std::int64_t& start) {
  const std::size_t at = name.rfind(".part-");
  if (name.empty() || name[0] != '.' || at == std::string_view::npos || at == 0) return false;
  std::uint64_t numbers[3];
  std::string_view rest = name.substr(at + 6);
  for (std::uint64_t& n : numbers) {
    std::size_t digits = 0;
    n = 0;
    while (digits < rest.size() && digits < 19 && rest[digits] >= '0' && rest[digits] <= '9')
      n = n * 10 + static_cast<std::uint64_t>(rest[digits++] - '0');
    if (digits == 0) return false;
    rest.remove_prefix(digits);
    if (&n != &numbers[2]) {
      if (rest.empty() || rest[0] != '-') return false;
      rest.remove_prefix(1);
    }
  }
  pid = static_cast<unsigned long>(numbers[0]);
  start = static_cast<std::int64_t>(numbers[1]);
  return rest.empty();
}

// Removes, beside `path`, the temporary files of this user's runs that
// ended without removing them (a run killed during its commit, a power
// cut): those whose process, by the PID and start time in the name, is
// gone. A PID that another process has taken since counts as gone only
// when that process started after the file was last written. Adds a line
// for each file removed to `notes`.
void remove_stale_temporaries(const std::string& path, std::vector<std::string>& notes) {
  const std::string folder = folder_of(path);
  for (const std::string& name : sys::temporary_candidates(folder)) {
    unsigned long pid = 0;
    std::int64_t start = 0, modified = 0;
    if (!temporary_of(name, pid, start)) continue;
    const std::string stale = std::string(folder_part(path)) + name;
    if (!sys::own_regular_file(stale, modified) || sys::process_running(pid, start)) continue;
    const std::int64_t taken = sys::process_start(pid);
    if (taken != 0 && taken <= modified) continue;
    if (sys::remove(stale) == 0)
      notes.push_back("Removed " + stale + ", a temporary file left by an earlier run (process " + std::to_string(pid) +
                      ") that was ended before it could remove it");
  }
}

// Makes a new file beside `path` under a temporary_name, which goes into
// `temp`: 0, or the code of the create that failed; name_taken then means
// that no free name was found. The name is on the list of files a signal
// removes before the file exists, so no moment leaves it behind; it stays
// there, in `remembered`, for as long as the file has it.
sys::Code create_beside(const std::string& path, sys::Purpose purpose, const DiskFileSystem& fs, sys::File& file,
                        std::string& temp, RememberedTemporary& remembered) {
  sys::Code code = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporary_name(path);
    remembered = RememberedTemporary(temp);
    code = sys::create_new(temp, purpose, file);
    if (code == 0) {
      if (fs.on_temporary_named) fs.on_temporary_named(temp);
      return 0;
    }
    remembered.forget();
    if (!sys::name_taken(code)) return code;
  }
  return code;
}

// Why create_beside failed.
std::string why_not_beside(const std::string& path, sys::Code code) {
  return sys::name_taken(code) ? "no free temporary name in " + folder_of(path) : sys::reason(code);
}

class DiskSource final : public ByteSource {
 public:
  DiskSource(sys::File file, std::string path, FileStamp stamp)
      : file_(std::move(file)), path_(std::move(path)), stamp_(stamp) {}

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    sys::Code code = 0;
    const std::ptrdiff_t got = sys::read(file_.get(), buf, n, code);
    if (got < 0) failure_ = {path_, FileAction::reading, sys::reason(code)};
    return got;
  }
  FileFailure failure() const override { return failure_; }
  FileStamp stamp() const override { return stamp_; }
  bool positioned() const override { return true; }
  std::ptrdiff_t read_at(std::uint64_t at, char* buf, std::size_t n, FileFailure& failure) const override {
    sys::Code code = 0;
    const std::ptrdiff_t got = sys::read_at(file_.get(), at, buf, n, code);
    if (got < 0) failure = {path_, FileAction::reading, sys::reason(code)};
    return got;
  }

 private:
  sys::File file_;
  std::string path_;
  FileStamp stamp_;
  FileFailure failure_;
};

// Its bytes never outlive the open file: its name is gone before the first
// byte is written, or the system removes it when it is closed.
class DiskScratch final : public ScratchFile {
 public:
  DiskScratch(sys::File file, std::string output) : file_(std::move(file)), output_(std::move(output)) {}

  bool write(const char* data, std::size_t n) override {
    if (spoilt_) return false;
    const sys::Code code = sys::write_all(file_.get(), data, n);
    return code == 0 || fail(code);
  }

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    if (spoilt_) return -1;
    sys::Code code = 0;
    const std::ptrdiff_t got = sys::read_at(file_.get(), read_at_, buf, n, code);
    if (got < 0) {
      fail(code);
      return -1;
    }
    read_at_ += static_cast<std::uint64_t>(got);
    return got;
  }

  bool write_at(std::uint64_t at, const char* data, std::size_t n) override {
    if (spoilt_) return false;
    const sys::Code code = sys::write_all_at(file_.get(), at, data, n);
    return code == 0 || fail(code);
  }

  std::ptrdiff_t read_at(std::uint64_t at, char* buf, std::size_t n) override {
    if (spoilt_) return -1;
    sys::Code code = 0;
    const std::ptrdiff_t got = sys::read_at(file_.get(), at, buf, n, code);
    if (got < 0) fail(code);
    return got;
  }

  FileFailure failure() const override {
    std::lock_guard lock(failure_mutex_);
    return failure_;
  }

  sys::Native native() const { return file_.get(); }

  /// Has the system copy up to `most` of the bytes not yet read back to the
  /// open file `out` at its position, and adds the number copied to
  /// `copied` (which stays as it was once everything is copied). Empty,
  /// nothing copied, when the system cannot copy between these two files;
  /// only the first copy can say so (nothing is copied yet, and the
  /// writer's buffer takes over). Else 0, or the code of the copy that
  /// failed.
  std::optional<sys::Code> copy_rest_to(sys::Native out, std::uint64_t most, std::uint64_t& copied) {
    if (spoilt_) return failure_code_;
    if (kernel_copy_ == KernelCopy::no) return std::nullopt;
    while (most > 0) {
      std::uint64_t put = 0;
      const sys::Code code = sys::copy_range(file_.get(), read_at_, out, most, put);
      if (code != 0) {
        if (kernel_copy_ == KernelCopy::unknown && sys::copy_unsupported(code)) {
          kernel_copy_ = KernelCopy::no;
          return std::nullopt;
        }
        return code;
      }
      if (put == 0) break;
      kernel_copy_ = KernelCopy::yes;
      read_at_ += put;
      copied += put;
      most -= put;
    }
    return 0;
  }

 private:
  // The first failure stands; threads that write beside each other may
  // each meet one.
  bool fail(sys::Code code) {
    std::lock_guard lock(failure_mutex_);
    if (!failure_) {
      failure_ = {output_, FileAction::writing, sys::reason(code)};
      failure_code_ = code;
    }
    spoilt_ = true;
    return false;
  }

  enum class KernelCopy { unknown, yes, no };

  sys::File file_;
  std::string output_;
  std::uint64_t read_at_ = 0;
  KernelCopy kernel_copy_ = KernelCopy::unknown;
  mutable std::mutex failure_mutex_;
  std::atomic<bool> spoilt_{false};
  sys::Code failure_code_ = 0;
  FileFailure failure_;
};

// The part's bytes copied by the system into `out`, where `part` is a
// scratch file of this file system and the system can; empty otherwise.
std::optional<sys::Code> system_copy(ScratchFile& part, sys::Native out, std::uint64_t most, std::uint64_t& appended) {
  auto* disk = dynamic_cast<DiskScratch*>(&part);
  if (!disk) return std::nullopt;
  return disk->copy_rest_to(out, most, appended);
}

// A new file beside its target that replaces the target, in one step, only
// at commit: the target is either the old file or the whole new one. The
// file has no name until the commit where the file system allows it
// (`temp` empty); else it has its hidden name all along, and signals remove
// it. Both sinks of this file system, of text and of archives, write one.
class PendingFile {
 public:
  // `target` is the name the user gave, for messages; `resolved` the file
  // it leads to, which the new file replaces.
  PendingFile(sys::File file, std::string temp, RememberedTemporary remembered, std::string target,
              std::string resolved, const DiskFileSystem& fs)
      : file_(std::move(file)),
        temp_(std::move(temp)),
        remembered_(std::move(remembered)),
        target_(std::move(target)),
        resolved_(std::move(resolved)),
        fs_(fs) {}
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  /// The open file; no_file() once committed, discarded or failed.
  sys::Native get() const { return file_.get(); }
  bool open() const { return static_cast<bool>(file_); }

  bool commit() {
    if (!file_) return false;
    if (spoilt_) {
      discard();
      return false;
    }
    // An earlier output is replaced: the new file takes its permissions (a
    // private output stays private), and its bytes reach the disk before
    // the rename puts it in the old one's place, so that a power cut leaves
    // the one or the other whole, never an empty file. A new output needs
    // neither: there is nothing to lose.
    const bool replacing = sys::is_regular(resolved_);
    if (replacing) {
      sys::take_permissions(file_.get(), resolved_);
      if (const sys::Code code = sys::sync_data(file_.get())) return fail(code);
    }
    if (temp_.empty()) {
      // The name it gets now lives only until the rename below; it is on
      // the list of files a signal removes before it exists.
      sys::Code code = 0;
      for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = temporary_name(resolved_);
        remembered_ = RememberedTemporary(temp_);
        code = sys::give_name(file_.get(), temp_);
        if (code == 0 || !sys::name_taken(code)) break;
      }
      if (code != 0) {
        temp_.clear();
        return fail(code);
      }
      if (fs_.on_temporary_named) fs_.on_temporary_named(temp_);
    }
    if (const sys::Code code = file_.close()) return fail(code);
    if (const sys::Code code = sys::replace(temp_, resolved_)) return fail(code);
    temp_.clear();
    remembered_.forget();
    // The rename itself, on the disk too. The new output is in place
    // already; a folder the system cannot sync changes nothing of that.
    if (replacing) sys::sync_folder(folder_of(resolved_));
    return true;
  }

  void discard() {
    file_.reset();
    if (!temp_.empty()) sys::remove(temp_);
    temp_.clear();
    remembered_.forget();
  }

  /// Records the failure `code` and throws the file away; false.
  bool fail(sys::Code code) {
    spoil(code);
    discard();
    return false;
  }

  /// Records the failure `code` of a write at a position, which other
  /// threads may be making beside it: the file stays open until the commit
  /// (which then fails) or the discard. The first failure stands; false.
  bool spoil(sys::Code code) {
    std::lock_guard lock(failure_mutex_);
    if (!failure_) failure_ = {target_, FileAction::writing, sys::reason(code)};
    spoilt_ = true;
    return false;
  }
  bool spoilt() const { return spoilt_; }

  FileFailure failure() const {
    std::lock_guard lock(failure_mutex_);
    return failure_;
  }

 private:
  sys::File file_;
  std::string temp_;
  RememberedTemporary remembered_;
  std::string target_;
  std::string resolved_;
  mutable std::mutex failure_mutex_;
  std::atomic<bool> spoilt_{false};
  const DiskFileSystem& fs_;
  FileFailure failure_;
};

class DiskSink final : public ByteSink {
 public:
  explicit DiskSink(std::unique_ptr<PendingFile> file) : file_(std::move(file)) {}

  bool write(const char* data, std::size_t n) override {
    if (!file_->open()) return false;
    const sys::Code code = sys::write_all(file_->get(), data, n);
    return code == 0 || file_->fail(code);
  }

  std::optional<bool> append(ScratchFile& part, std::uint64_t most, std::uint64_t& appended) override {
    if (!file_->open()) return std::nullopt;
    const std::optional<sys::Code> code = system_copy(part, file_->get(), most, appended);
    if (!code) return std::nullopt;
    return *code == 0 || file_->fail(*code);
  }

  bool commit() override { return file_->commit(); }
  void discard() override { file_->discard(); }
  FileFailure failure() const override { return file_->failure(); }

  bool positioned() const override { return true; }
  bool write_at(std::uint64_t at, const char* data, std::size_t n) override {
    if (!file_->open() || file_->spoilt()) return false;
    const sys::Code code = sys::write_all_at(file_->get(), at, data, n);
    return code == 0 || file_->spoil(code);
  }
  std::optional<bool> copy_at(ScratchFile& part, std::uint64_t from, std::uint64_t n, std::uint64_t at) override {
    auto* disk = dynamic_cast<DiskScratch*>(&part);
    if (!disk || !file_->open() || file_->spoilt()) return std::nullopt;
    while (n > 0) {
      std::uint64_t put = 0;
      const sys::Code code = sys::copy_range_at(disk->native(), from, file_->get(), at, n, put);
      if (code != 0) {
        // Only a first copy that did nothing may hand the rest to a buffer.
        if (sys::copy_unsupported(code)) return std::nullopt;
        return file_->spoil(code);
      }
      // The part is shorter than asked: that is its reader's to say.
      if (put == 0) return std::nullopt;
      from += put;
      at += put;
      n -= put;
    }
    return true;
  }

 private:
  std::unique_ptr<PendingFile> file_;
};

// The same rule for an archive, whose writer goes back to earlier bytes.
class DiskPositionedSink final : public PositionedSink {
 public:
  explicit DiskPositionedSink(std::unique_ptr<PendingFile> file) : file_(std::move(file)) {}

  bool write_at(std::uint64_t offset, const char* data, std::size_t n) override {
    if (!file_->open()) return false;
    const sys::Code code = sys::write_all_at(file_->get(), offset, data, n);
    return code == 0 || file_->fail(code);
  }

  bool commit() override { return file_->commit(); }
  void discard() override { file_->discard(); }
  FileFailure failure() const override { return file_->failure(); }

 private:
  std::unique_ptr<PendingFile> file_;
};

// Standard output: each write goes out at once, and there is nothing to
// publish or to take back.
class StdoutSink final : public ByteSink {
 public:
  bool write(const char* data, std::size_t n) override {
    if (failure_) return false;
    const sys::Code code = sys::write_all(sys::standard_output(), data, n);
    return code == 0 || fail(code);
  }
  std::optional<bool> append(ScratchFile& part, std::uint64_t most, std::uint64_t& appended) override {
    if (failure_) return false;
    const std::optional<sys::Code> code = system_copy(part, sys::standard_output(), most, appended);
    if (!code) return std::nullopt;
    return *code == 0 || fail(*code);
  }
  bool commit() override { return !failure_; }
  void discard() override {}
  FileFailure failure() const override { return failure_; }

 private:
  bool fail(sys::Code code) {
    failure_ = {stdout_name, FileAction::writing, sys::reason(code)};
    return false;
  }
  FileFailure failure_;
};

// Why a link that another user may have planted is not followed: the
// kernel follows such a link in a shared folder (sticky and writable by
// all, as /tmp) only for its owner or the folder's, and a program that
// resolves links itself must keep the same rule, or anyone could have it
// replace (or read out) any file it may write (or read).
std::string foreign_link(const std::string& link, const std::string& path, const std::string& owner) {
  return (link == path ? std::string("it is") : "it leads to " + link + ", which is") + " a symbolic link of " + owner +
         "'s in " + folder_of(link) +
         ", a folder every user may write to; such a link is not followed, since another user may have made it "
         "to have another file used in its place (remove it, or choose another file)";
}

// Where a new document for `path` must go: the regular file that `path`
// leads to through any symbolic links, or, when nothing is there yet, the
// name the last link names (or `path` itself), if its folder exists.
// Renaming over a link would replace the link and leave the file it leads
// to as it was. Anything but a regular file is refused, and so is a file
// the system would not let a rename replace. Empty, with the reason in
// `why`, when there is no such place.
std::optional<std::string> resolve_target(const std::string& path, std::string& why) {
  std::string at = path;
  for (int hops = 0;; ++hops) {
    sys::Kind kind = sys::Kind::missing;
    std::string leads_to;
    if (const sys::Code code = sys::look(at, kind, leads_to)) {
      why = sys::reason(code);
      return std::nullopt;
    }
    const std::string leads = at == path ? std::string() : "it leads to " + at + ", ";
    switch (kind) {
      case sys::Kind::missing: {
        const std::string where = folder_of(at);
        if (sys::is_folder(where)) return at;
        why = leads.empty() ? "its folder " + where + " does not exist"
                            : leads + "whose folder " + where + " does not exist";
        return std::nullopt;
      }
      case sys::Kind::regular: {
        sys::Code code = 0;
        switch (sys::replaceable(at, code)) {
          case sys::Replaceable::yes: return at;
          case sys::Replaceable::read_only: why = leads + sys::reason(code) + " (it is read-only)"; break;
          case sys::Replaceable::held: why = leads + sys::reason(code); break;
          case sys::Replaceable::not_on_disk:
            why = (leads.empty() ? std::string("it is not a regular file") : leads + "which is not a regular file") +
                  not_regular_for_writing;
            break;
        }
        return std::nullopt;
      }
      case sys::Kind::folder: why = leads.empty() ? "it is a folder" : leads + "a folder"; return std::nullopt;
      case sys::Kind::link:
        if (hops == 40) {
          why = "too many levels of symbolic links";
          return std::nullopt;
        }
        if (const std::string owner = sys::foreign_link_owner(at); !owner.empty()) {
          why = foreign_link(at, path, owner);
          return std::nullopt;
        }
        at = leads_to;
        continue;
      case sys::Kind::kernel_file:
      case sys::Kind::other: break;
    }
    why = (leads.empty() ? std::string("it is not a regular file") : leads + "which is not a regular file") +
          not_regular_for_writing;
    return std::nullopt;
  }
}

// Opens a regular file for reading from its start; empty, with the reason
// in `why`, when `path` is none.
sys::File open_regular(const std::string& path, FileStamp& stamp, std::string& why) {
  // The links on the way are followed by the open itself, as the kernel's
  // rules allow; the rule for links planted in shared folders is checked
  // here too, so that it holds however the system is set up, and says why.
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    sys::Kind kind = sys::Kind::missing;
    std::string leads_to;
    if (sys::look(at, kind, leads_to) != 0 || kind != sys::Kind::link) break;
    if (const std::string owner = sys::foreign_link_owner(at); !owner.empty()) {
      why = foreign_link(at, path, owner);
      return sys::File();
    }
    at = leads_to;
  }
  sys::File file;
  sys::Kind kind = sys::Kind::other;
  if (const sys::Code code = sys::open_to_read(path, file, kind, stamp)) {
    why = sys::reason(code);
    return sys::File();
  }
  switch (kind) {
    case sys::Kind::regular: return file;
    // The run reads its input twice, which a pipe or a device cannot give.
    case sys::Kind::folder: why = "it is a folder, not a file"; break;
    case sys::Kind::kernel_file:
      why = "it is a file the kernel makes as it is read (/proc, /sys), not a file of data";
      break;
    default: why = "it is not a regular file"; break;
  }
  return sys::File();
}

// The new file for a document or an archive that is to replace `path`:
// beside the file `path` leads to, with no name where that can be had.
// Empty, with the reason in `why`, when there is no such place.
// `cleaned`: the folders cleaned of leftovers already, which are not looked
// at again; null: every folder is.
std::unique_ptr<PendingFile> pending_file(const std::string& path, const DiskFileSystem& fs,
                                          std::vector<std::string>& notes, std::vector<std::string>* cleaned,
                                          std::string& why) {
  const std::optional<std::string> target = resolve_target(path, why);
  if (!target) return nullptr;
  const std::string folder = folder_of(*target);
  if (!cleaned || std::find(cleaned->begin(), cleaned->end(), folder) == cleaned->end()) {
    remove_stale_temporaries(*target, notes);
    if (cleaned) cleaned->push_back(folder);
  }
  std::string temp;
  RememberedTemporary remembered;
  sys::File file;
  const bool unnamed = fs.unnamed_temporaries;
  sys::Code code = unnamed ? sys::create_unnamed(folder_of(*target), sys::Purpose::output, file) : 0;
  if (!file) {
    if (unnamed && !sys::unnamed_unsupported(code)) {
      why = sys::reason(code);
      return nullptr;
    }
    if ((code = create_beside(*target, sys::Purpose::output, fs, file, temp, remembered)) != 0) {
      why = why_not_beside(*target, code);
      return nullptr;
    }
  }
  return std::make_unique<PendingFile>(std::move(file), temp, std::move(remembered), path, *target, fs);
}

}  // namespace

/// Standard input, shared by the readers made of it: the bytes the first
/// one took are kept, so the second reads the stream from its start again,
/// but no more of one line than a reader holds (a longer one is cut there,
/// and is still too long for the second reader, which leaves it out as it
/// would from a file). The header's line and the few lines read after it
/// cost no more memory than the limits allow.
struct DiskFileSystem::StandardInput {
  int opens = 0;
  std::string kept;
  FileStamp stamp;
  std::size_t line_most = SIZE_MAX;
  std::size_t line_kept = 0;  // of the line being kept
  bool cutting = false;  // the line being read is past line_most

  void keep(const char* data, std::size_t n) {
    while (n > 0) {
      const char* end = nullptr;
      for (const char* p = data; p < data + n; ++p) {
        if (*p == '\n' || *p == '\r') {
          end = p;
          break;
        }
      }
      const std::size_t line = end ? static_cast<std::size_t>(end - data) : n;
      const std::size_t room = cutting ? 0 : line_most - std::min(line_most, line_kept);
      kept.append(data, std::min(line, room));
      if (!end) {
        line_kept += line;
        cutting = cutting || line > room;
        return;
      }
      kept += *end;
      line_kept = 0;
      cutting = false;
      const std::size_t used = line + 1;
      data += used;
      n -= used;
    }
  }
};

namespace {

// A reader's source of standard input: first what an earlier reader took,
// then the stream itself.
class StdinSource final : public ByteSource {
 public:
  StdinSource(std::shared_ptr<DiskFileSystem::StandardInput> in, bool first) : in_(std::move(in)), first_(first) {}

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    if (!first_ && replayed_ < in_->kept.size()) {
      const std::size_t k = std::min(n, in_->kept.size() - replayed_);
      std::memcpy(buf, in_->kept.data() + replayed_, k);
      replayed_ += k;
      if (replayed_ == in_->kept.size()) std::string().swap(in_->kept);
      return static_cast<std::ptrdiff_t>(k);
    }
    replayed_ = 0;
    sys::Code code = 0;
    const std::ptrdiff_t got = sys::read(sys::standard_input(), buf, n, code);
    if (got < 0) failure_ = {stdin_name, FileAction::reading, sys::reason(code)};
    // Only while no second reader has started is there anything to keep.
    if (got > 0 && first_ && in_->opens == 1) in_->keep(buf, static_cast<std::size_t>(got));
    return got;
  }
  void limit_lines(std::size_t bytes) override {
    if (first_) in_->line_most = bytes;
  }
  FileFailure failure() const override { return failure_; }
  FileStamp stamp() const override { return in_->stamp; }
  bool read_once() const override { return true; }

 private:
  std::shared_ptr<DiskFileSystem::StandardInput> in_;
  bool first_;
  std::size_t replayed_ = 0;
  FileFailure failure_;
};

}  // namespace

Opened<TextReader> DiskFileSystem::OpenTextFile(const std::string& path) {
  if (standard_streams && path == standard_stream) {
    const auto refuse = [&](std::string why) {
      return refused<TextReader>({stdin_name, FileAction::opening_for_reading, std::move(why)});
    };
    if (stdin_->opens == 2) return refuse("it can be read only once, and has been");
    sys::Kind kind = sys::Kind::other;
    FileStamp stamp;
    if (const sys::Code code = sys::look_at(sys::standard_input(), kind, stamp)) return refuse(sys::reason(code));
    if (kind == sys::Kind::folder) return refuse("it is a folder, not a file");
    if (++stdin_->opens == 1) {
      stdin_->stamp = stamp;
      if (kind != sys::Kind::regular) stdin_->stamp.size = 0;
    }
    Opened<TextReader> r;
    r.file = std::make_unique<TextReader>(std::make_unique<StdinSource>(stdin_, stdin_->opens == 1), block_size);
    return r;
  }
  std::string why;
  FileStamp stamp;
  sys::File file = open_regular(path, stamp, why);
  if (!file) return refused<TextReader>({path, FileAction::opening_for_reading, std::move(why)});
  Opened<TextReader> r;
  r.file = std::make_unique<TextReader>(std::make_unique<DiskSource>(std::move(file), path, stamp), block_size);
  return r;
}

Opened<TextWriter> DiskFileSystem::CreateTextFile(const std::string& path) {
  Opened<TextWriter> r;
  if (standard_streams && path == standard_stream) {
    sys::Kind kind = sys::Kind::other;
    FileStamp stamp;
    if (const sys::Code code = sys::look_at(sys::standard_output(), kind, stamp))
      return refused<TextWriter>({stdout_name, FileAction::opening_for_writing, sys::reason(code)});
    r.file = std::make_unique<TextWriter>(std::make_unique<StdoutSink>(), block_size);
    return r;
  }
  std::string why;
  std::unique_ptr<PendingFile> file =
      pending_file(path, *this, notes_, clean_each_folder_once ? &cleaned_ : nullptr, why);
  if (!file) return refused<TextWriter>({path, FileAction::opening_for_writing, std::move(why)});
  r.file = std::make_unique<TextWriter>(std::make_unique<DiskSink>(std::move(file)), block_size);
  return r;
}

Opened<ByteSource> DiskFileSystem::OpenBinaryFile(const std::string& path) {
  std::string why;
  FileStamp stamp;
  sys::File file = open_regular(path, stamp, why);
  if (!file) return refused<ByteSource>({path, FileAction::opening_for_reading, std::move(why)});
  Opened<ByteSource> r;
  r.file = std::make_unique<DiskSource>(std::move(file), path, stamp);
  return r;
}

Opened<PositionedSink> DiskFileSystem::CreateBinaryFile(const std::string& path) {
  if (standard_streams && path == standard_stream)
    return refused<PositionedSink>({stdout_name, FileAction::opening_for_writing,
                                    "an archive cannot be written to it, since it cannot go back to earlier bytes"});
  std::string why;
  std::unique_ptr<PendingFile> file =
      pending_file(path, *this, notes_, clean_each_folder_once ? &cleaned_ : nullptr, why);
  if (!file) return refused<PositionedSink>({path, FileAction::opening_for_writing, std::move(why)});
  Opened<PositionedSink> r;
  r.file = std::make_unique<DiskPositionedSink>(std::move(file));
  return r;
}

Opened<ScratchFile> DiskFileSystem::CreateScratchFile(const std::string& output) {
  // Beside standard output there is no folder: the user's temporary one
  // takes the scratch file then.
  std::string beside = output;
  if (standard_streams && output == standard_stream) beside = joined(sys::temporary_folder(), "gridpin");
  const std::string named = beside == output ? output : "a temporary file in " + folder_of(beside);
  const auto refuse = [&](std::string why) {
    return refused<ScratchFile>({named, FileAction::opening_for_writing, std::move(why)});
  };
  sys::File file;
  sys::Code code = unnamed_temporaries ? sys::create_unnamed(folder_of(beside), sys::Purpose::scratch, file) : 0;
  if (!file) {
    if (unnamed_temporaries && !sys::unnamed_unsupported(code)) return refuse(sys::reason(code));
    std::string temp;
    RememberedTemporary remembered;
    if ((code = create_beside(beside, sys::Purpose::scratch, *this, file, temp, remembered)) != 0)
      return refuse(why_not_beside(beside, code));
    if (!sys::scratch_removed_on_close()) sys::remove(temp);
  }
  Opened<ScratchFile> r;
  r.file = std::make_unique<DiskScratch>(std::move(file), named);
  return r;
}

bool DiskFileSystem::same_file(const std::string& a, const std::string& b) {
  // Standard input and output are streams of their own, whatever they are
  // connected to: a file replaced beside them does not change what they read.
  if (standard_streams && (a == standard_stream || b == standard_stream)) return false;
  if (a == b) return true;
  // The device and the file's number on it name one file whatever the
  // path: a link, a hard link, another case of the name on Windows.
  sys::Identity ia, ib;
  return sys::identify(a, ia) == 0 && sys::identify(b, ib) == 0 && ia == ib;
}

bool DiskFileSystem::regular_file(const std::string& path) { return sys::is_regular(path); }

std::string DiskFileSystem::program_folder() {
  const std::string program = sys::program_file();
  return program.empty() ? "." : folder_of(program);
}

std::vector<std::string> DiskFileSystem::take_notes() { return std::exchange(notes_, {}); }

std::string DiskFileSystem::shown_name(const std::string& path) const {
  return standard_streams && path == standard_stream ? stdin_name : path;
}

DiskFileSystem::DiskFileSystem() : stdin_(std::make_shared<StandardInput>()) {}
DiskFileSystem::~DiskFileSystem() = default;

}  // namespace gridpin
