// The disk file system on Windows: the same contract and the same messages
// as on POSIX, through the Win32 calls. Names are UTF-8 everywhere else and
// UTF-16 only here; every file is opened in binary, so a line end is
// written as the engine made it; sizes and offsets are 64-bit.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "file_error.h"
#include "gridpin/disk_file_system.h"
#include "gridpin/wide_text.h"
#include "standard_input.h"
#include "temporary_names.h"

namespace gridpin {

namespace {

// What a Win32 error says, in the words the POSIX layer uses for the same
// error (the C library's), so that a message does not depend on the
// system it ran on; the system's own text for the rest.
std::string reason(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE: return "No such file or directory";
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return "Permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return "it is open in another program, which does not let it be replaced";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "File exists";
    case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
    case ERROR_DIRECTORY: return "Not a directory";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Cannot allocate memory";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return "Broken pipe";
    case ERROR_INVALID_HANDLE: return "Bad file descriptor";
    case ERROR_NOT_SAME_DEVICE: return "Invalid cross-device link";
    case ERROR_TOO_MANY_OPEN_FILES: return "Too many open files";
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return "Invalid argument";
    case ERROR_DIR_NOT_EMPTY: return "Directory not empty";
    case ERROR_CANT_RESOLVE_FILENAME: return "Too many levels of symbolic links";
    default: break;
  }
  wchar_t* text = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string said = n > 0 ? narrow(std::wstring_view(text, n)) : std::string();
  if (text) ::LocalFree(text);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.' || said.back() == ' '))
    said.pop_back();
  return said.empty() ? "error " + std::to_string(err) : said;
}

std::string last_reason() { return reason(::GetLastError()); }

/// Owns an open handle and closes it when destroyed. Move-only; empty
/// holds INVALID_HANDLE_VALUE.
class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(HANDLE h) noexcept : h_(h == nullptr ? INVALID_HANDLE_VALUE : h) {}
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    reset();
    h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  HANDLE get() const noexcept { return h_; }
  explicit operator bool() const noexcept { return h_ != INVALID_HANDLE_VALUE; }
  void reset() noexcept {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }
  /// Closes now, for a file just written: 0, or the error of the close.
  DWORD close() noexcept {
    const HANDLE h = std::exchange(h_, INVALID_HANDLE_VALUE);
    return h == INVALID_HANDLE_VALUE || ::CloseHandle(h) ? 0 : ::GetLastError();
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Where the file name of `path` starts: after its last "\" or "/", or after
// the drive of a drive-relative path ("C:Track.CSV").
std::size_t name_start(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\/");
  if (sep != std::string::npos) return sep + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

std::string folder_of(const std::string& path) {
  const std::size_t at = name_start(path);
  if (at == 0) return ".";
  std::string folder = path.substr(0, at);
  // "C:\", "\" and "C:" are folders as they are; any other loses its
  // trailing separator.
  const bool root = folder.size() == 1 || (folder.size() <= 3 && folder[1] == ':');
  if (!root && is_separator(folder.back())) folder.pop_back();
  return folder;
}

std::string name_of(const std::string& path) { return path.substr(name_start(path)); }

// The names Windows keeps for devices in every folder, with any extension
// ("NUL", "nul.kml", "COM1.csv"), and the device namespace (\\.\).
bool names_device(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
  std::string stem = name_of(path);
  stem = stem.substr(0, stem.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':')) stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device) return true;
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// The UTF-16 name a Win32 call gets for `path`. A path longer than the old
// limit of 260 characters gets the "\\?\" form of its full path, which has
// no such limit (and no "/" or ".." handling of its own, so the full path
// is made first).
std::wstring win32_path(const std::string& path) {
  std::wstring wide = widen(path);
  if (wide.size() < 240 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return wide;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

FileStamp stamp_of(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStamp s;
  s.device = info.dwVolumeSerialNumber;
  s.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  s.modified_ns = static_cast<std::int64_t>(ticks) * 100;
  return s;
}

// Opens `path` only to ask what it is: no access to its bytes, sharing
// everything, so it works on a file another program holds.
UniqueHandle open_to_look(const std::string& path) {
  return UniqueHandle(::CreateFileW(win32_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Writes all of `data`; 0, or the error of the write that failed.
DWORD write_all(HANDLE h, const char* data, std::size_t n) {
  while (n > 0) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1 << 30));
    DWORD put = 0;
    if (!::WriteFile(h, data, want, &put, nullptr)) return ::GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    data += put;
    n -= put;
  }
  return 0;
}

// A fresh hidden name beside `path`, ".<name>.part-<pid>-<n>-<tick>", as on
// POSIX, within the 255 characters a name may have.
std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const std::string suffix = ".part-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++) +
                             "-" + std::to_string(tick % 1000000007ULL);
  const std::string name = name_of(path);
  const std::string folder = path.substr(0, name_start(path));
  return folder + "." + name.substr(0, std::min(name.size(), 255 - 1 - suffix.size())) + suffix;
}

// Creates a new file beside `path` under a temporary_name, which goes into
// `temp`. Empty, with the reason in `why`, when none could be made.
UniqueHandle create_beside(const std::string& path, DWORD access, DWORD share, DWORD flags, std::string& temp,
                           std::string& why) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = temporary_name(path);
    UniqueHandle h(::CreateFileW(win32_path(temp).c_str(), access, share, nullptr, CREATE_NEW, flags, nullptr));
    if (h) return h;
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) {
      why = reason(err);
      return h;
    }
  }
  why = "no free temporary name in " + folder_of(path);
  return UniqueHandle();
}

class DiskSource final : public ByteSource {
 public:
  DiskSource(UniqueHandle h, std::string path, FileStamp stamp)
      : h_(std::move(h)), path_(std::move(path)), stamp_(stamp) {}

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    DWORD got = 0;
    if (!::ReadFile(h_.get(), buf, static_cast<DWORD>(std::min<std::size_t>(n, 1 << 30)), &got, nullptr)) {
      error_ = FileError{path_, FileAction::reading, last_reason()};
      return -1;
    }
    return got;
  }
  std::string error() const override { return message_of(error_); }
  FileStamp stamp() const override { return stamp_; }

 private:
  UniqueHandle h_;
  std::string path_;
  FileStamp stamp_;
  std::optional<FileError> error_;
};

// Deleted by the system when its handle closes, however the program ends.
class DiskScratch final : public ScratchFile {
 public:
  DiskScratch(UniqueHandle h, std::string output) : h_(std::move(h)), output_(std::move(output)) {}

  bool write(const char* data, std::size_t n) override {
    if (error_) return false;
    const DWORD err = write_all(h_.get(), data, n);
    return err == 0 || fail(err);
  }

  std::ptrdiff_t read(char* buf, std::size_t n) override {
    if (error_) return -1;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(read_at_);
    at.OffsetHigh = static_cast<DWORD>(read_at_ >> 32);
    DWORD got = 0;
    if (!::ReadFile(h_.get(), buf, static_cast<DWORD>(std::min<std::size_t>(n, 1 << 30)), &got, &at)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) return 0;
      fail(err);
      return -1;
    }
    read_at_ += got;
    return got;
  }

  std::string error() const override { return message_of(error_); }

 private:
  bool fail(DWORD err) {
    error_ = FileError{output_, FileAction::writing, reason(err)};
    return false;
  }

  UniqueHandle h_;
  std::string output_;
  std::uint64_t read_at_ = 0;
  std::optional<FileError> error_;
};

// Writes into a named temporary file beside the target; commit puts it in
// the target's place in one step, so the target is either the old file or
// the whole new one. Until then a console signal removes it.
class DiskSink final : public ByteSink {
 public:
  DiskSink(UniqueHandle h, std::string temp, std::string target, std::string resolved)
      : h_(std::move(h)),
        temp_(std::move(temp)),
        target_(std::move(target)),
        resolved_(std::move(resolved)),
        remembered_(temp_) {}
  ~DiskSink() override { discard(); }

  bool write(const char* data, std::size_t n) override {
    if (!h_) return false;
    const DWORD err = write_all(h_.get(), data, n);
    return err == 0 || fail(err);
  }

  // At `offset`, for a writer that goes back (an archive's headers).
  bool write_at(std::uint64_t offset, const char* data, std::size_t n) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!h_) return false;
    if (!::SetFilePointerEx(h_.get(), to, nullptr, FILE_BEGIN)) return fail(::GetLastError());
    return write(data, n);
  }

  bool commit() override {
    if (!h_) return false;
    if (const DWORD err = h_.close()) return fail(err);
    // One rename over the target, as on POSIX. ReplaceFileW would keep more
    // of the old file (its ACL), but where it fails it may leave a file of
    // its own making beside the target; a failed MoveFileExW changes
    // nothing, and the file gets the folder's permissions as a new file
    // does.
    if (!::MoveFileExW(win32_path(temp_).c_str(), win32_path(resolved_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return fail(::GetLastError());
    temp_.clear();
    remembered_.forget();
    return true;
  }

  void discard() override {
    h_.reset();
    if (!temp_.empty()) ::DeleteFileW(win32_path(temp_).c_str());
    temp_.clear();
    remembered_.forget();
  }

  std::string error() const override { return message_of(error_); }

 private:
  bool fail(DWORD err) {
    error_ = FileError{target_, FileAction::writing, reason(err)};
    discard();
    return false;
  }

  UniqueHandle h_;
  std::string temp_;
  std::string target_;
  std::string resolved_;
  RememberedTemporary remembered_;
  std::optional<FileError> error_;
};

// The process's standard stream, or empty when it has none (a program
// started without a console or redirection).
HANDLE standard_handle(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

// Standard input, read from its handle.
class Win32Stdin final : public StdinSource {
 public:
  using StdinSource::StdinSource;

 private:
  std::ptrdiff_t read_stream(char* buf, std::size_t n) override {
    DWORD got = 0;
    if (!::ReadFile(standard_handle(STD_INPUT_HANDLE), buf, static_cast<DWORD>(std::min<std::size_t>(n, 1 << 30)), &got,
                    nullptr)) {
      // A pipe whose writer has gone is at its end, not broken.
      const DWORD err = ::GetLastError();
      if (err == ERROR_BROKEN_PIPE) return 0;
      error_ = FileError{stdin_name, FileAction::reading, reason(err)};
      return -1;
    }
    return got;
  }
};

class StdoutSink final : public ByteSink {
 public:
  bool write(const char* data, std::size_t n) override {
    if (error_) return false;
    if (const DWORD err = write_all(standard_handle(STD_OUTPUT_HANDLE), data, n)) {
      error_ = FileError{stdout_name, FileAction::writing, reason(err)};
      return false;
    }
    return true;
  }
  bool commit() override { return !error_; }
  void discard() override {}
  std::string error() const override { return message_of(error_); }

 private:
  std::optional<FileError> error_;
};

const char* const not_regular_for_writing =
    " (a device, a pipe or an open stream); to write to standard output, use -o -";

// Where a new document for `path` must go: the file `path` names, or the
// one it leads to when it is a symbolic link (replacing a link would leave
// the file it leads to as it was); when nothing is there yet, `path`
// itself, if its folder exists. Devices, folders and files that another
// program holds without letting them be replaced are refused now, before
// any work, and so is a read-only file, which Windows does not replace.
// Empty, with the reason in `why`, when there is no such place.
std::optional<std::string> resolve_target(const std::string& path, std::string& why) {
  if (names_device(path)) {
    why = "it is not a regular file" + std::string(not_regular_for_writing);
    return std::nullopt;
  }
  const std::wstring wide = win32_path(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) {
      why = reason(err);
      return std::nullopt;
    }
    const std::string where = folder_of(path);
    const DWORD folder = ::GetFileAttributesW(win32_path(where).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY)) {
      why = "its folder " + where + " does not exist";
      return std::nullopt;
    }
    return path;
  }
  std::string target = path;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    UniqueHandle h = open_to_look(path);
    wchar_t final_path[32768];
    const DWORD n = h ? ::GetFinalPathNameByHandleW(h.get(), final_path, 32768, FILE_NAME_NORMALIZED) : 0;
    if (n == 0 || n >= 32768) {
      why = last_reason();
      return std::nullopt;
    }
    target = narrow(std::wstring_view(final_path, n));
    // The system gives the "\\?\" form; messages show the usual one, and
    // win32_path puts the prefix back where the length needs it.
    if (target.rfind("\\\\?\\UNC\\", 0) == 0)
      target = "\\\\" + target.substr(8);
    else if (target.rfind("\\\\?\\", 0) == 0)
      target = target.substr(4);
  }
  const DWORD at = target == path ? attributes : ::GetFileAttributesW(win32_path(target).c_str());
  const std::string leads = target == path ? std::string() : "it leads to " + target + ", ";
  if (at & FILE_ATTRIBUTE_DIRECTORY) {
    why = leads.empty() ? "it is a folder" : leads + "a folder";
    return std::nullopt;
  }
  if (at & FILE_ATTRIBUTE_READONLY) {
    why = leads + reason(ERROR_ACCESS_DENIED) + " (it is read-only)";
    return std::nullopt;
  }
  // The one access a replace needs: a program that holds the file without
  // sharing it for deletion keeps it from being replaced.
  UniqueHandle held(::CreateFileW(win32_path(target).c_str(), DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!held) {
    why = leads + last_reason();
    return std::nullopt;
  }
  if (::GetFileType(held.get()) != FILE_TYPE_DISK) {
    why = (leads.empty() ? std::string("it is not a regular file") : leads + "which is not a regular file") +
          not_regular_for_writing;
    return std::nullopt;
  }
  return target;
}

// The folder for a scratch file when the output is standard output: the
// user's temporary folder.
std::string temporary_folder() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return ".";
  std::string folder = narrow(std::wstring_view(buf, n));
  if (folder.size() > 3 && is_separator(folder.back())) folder.pop_back();
  return folder;
}

// Opens an existing regular file for reading; empty, with the reason in
// `why`, when `path` names a device, a folder or nothing that can be read.
UniqueHandle open_regular(const std::string& path, BY_HANDLE_FILE_INFORMATION& info, std::string& why) {
  // A device would be opened and read as if it were a file: NUL gives
  // nothing, CON waits for the keyboard.
  if (names_device(path)) {
    why = "it is not a regular file";
    return UniqueHandle();
  }
  const std::wstring wide = win32_path(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    why = last_reason();
    return UniqueHandle();
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = "it is a folder, not a file";
    return UniqueHandle();
  }
  // Others may read, write, rename or delete it meanwhile, as on POSIX: the
  // run notices a change through the stamp.
  UniqueHandle h(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h) {
    why = last_reason();
    return UniqueHandle();
  }
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) {
    why = "it is not a regular file";
    return UniqueHandle();
  }
  if (!::GetFileInformationByHandle(h.get(), &info)) {
    why = last_reason();
    return UniqueHandle();
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = "it is a folder, not a file";
    return UniqueHandle();
  }
  return h;
}

}  // namespace

Opened<TextReader> DiskFileSystem::OpenTextFile(const std::string& path) {
  if (standard_streams && path == standard_stream) {
    const auto refuse = [&](std::string why) {
      return refused<TextReader>({stdin_name, FileAction::opening_for_reading, std::move(why)});
    };
    if (stdin_->opens == 2) return refuse("it can be read only once, and has been");
    const HANDLE in = standard_handle(STD_INPUT_HANDLE);
    if (in == INVALID_HANDLE_VALUE) return refuse(reason(ERROR_INVALID_HANDLE));
    if (++stdin_->opens == 1) {
      BY_HANDLE_FILE_INFORMATION info{};
      if (::GetFileType(in) == FILE_TYPE_DISK && ::GetFileInformationByHandle(in, &info))
        stdin_->stamp = stamp_of(info);
    }
    Opened<TextReader> r;
    r.file = std::make_unique<TextReader>(std::make_unique<Win32Stdin>(stdin_, stdin_->opens == 1), block_size);
    return r;
  }
  std::string why;
  BY_HANDLE_FILE_INFORMATION info{};
  UniqueHandle h = open_regular(path, info, why);
  if (!h) return refused<TextReader>({path, FileAction::opening_for_reading, std::move(why)});
  Opened<TextReader> r;
  r.file = std::make_unique<TextReader>(std::make_unique<DiskSource>(std::move(h), path, stamp_of(info)), block_size);
  return r;
}

Opened<TextWriter> DiskFileSystem::CreateTextFile(const std::string& path) {
  Opened<TextWriter> r;
  if (standard_streams && path == standard_stream) {
    if (standard_handle(STD_OUTPUT_HANDLE) == INVALID_HANDLE_VALUE)
      return refused<TextWriter>({stdout_name, FileAction::opening_for_writing, reason(ERROR_INVALID_HANDLE)});
    r.file = std::make_unique<TextWriter>(std::make_unique<StdoutSink>(), block_size);
    return r;
  }
  const auto refuse = [&](std::string why) {
    return refused<TextWriter>({path, FileAction::opening_for_writing, std::move(why)});
  };
  std::string why;
  const std::optional<std::string> target = resolve_target(path, why);
  if (!target) return refuse(why);
  // Shared for deletion, so that a console signal can remove it while it is
  // open (remove_temporaries_on_signals); readable by others, as a file
  // being written is on POSIX.
  std::string temp;
  UniqueHandle h =
      create_beside(*target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL, temp, why);
  if (!h) return refuse(why);
  r.file = std::make_unique<TextWriter>(std::make_unique<DiskSink>(std::move(h), temp, path, *target), block_size);
  return r;
}

Opened<ScratchFile> DiskFileSystem::CreateScratchFile(const std::string& output) {
  std::string beside = output;
  if (standard_streams && output == standard_stream) beside = temporary_folder() + "\\gridpin";
  const std::string named = beside == output ? output : "a temporary file in " + folder_of(beside);
  std::string temp, why;
  UniqueHandle h =
      create_beside(beside, GENERIC_READ | GENERIC_WRITE, 0,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, temp, why);
  if (!h) return refused<ScratchFile>({named, FileAction::opening_for_writing, why});
  Opened<ScratchFile> r;
  r.file = std::make_unique<DiskScratch>(std::move(h), named);
  return r;
}

bool DiskFileSystem::same_file(const std::string& a, const std::string& b) {
  if (standard_streams && (a == standard_stream || b == standard_stream)) return false;
  if (a == b) return true;
  // The volume and the file's index on it name one file whatever the path:
  // another case, a short name, a hard link, a link.
  UniqueHandle ha = open_to_look(a), hb = open_to_look(b);
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!ha || !hb || !::GetFileInformationByHandle(ha.get(), &ia) || !::GetFileInformationByHandle(hb.get(), &ib))
    return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

Opened<ByteSource> DiskFileSystem::OpenBinaryFile(const std::string& path) {
  std::string why;
  BY_HANDLE_FILE_INFORMATION info{};
  UniqueHandle h = open_regular(path, info, why);
  if (!h) return refused<ByteSource>({path, FileAction::opening_for_reading, std::move(why)});
  Opened<ByteSource> r;
  r.file = std::make_unique<DiskSource>(std::move(h), path, stamp_of(info));
  return r;
}

namespace {

// A DiskSink written at positions: nothing shows under the target's name
// until the whole archive is committed.
class DiskPositionedSink final : public PositionedSink {
 public:
  explicit DiskPositionedSink(std::unique_ptr<DiskSink> sink) : sink_(std::move(sink)) {}
  bool write_at(std::uint64_t offset, const char* data, std::size_t n) override {
    return sink_->write_at(offset, data, n);
  }
  bool commit() override { return sink_->commit(); }
  void discard() override { sink_->discard(); }
  std::string error() const override { return sink_->error(); }

 private:
  std::unique_ptr<DiskSink> sink_;
};

}  // namespace

Opened<PositionedSink> DiskFileSystem::CreateBinaryFile(const std::string& path) {
  const auto refuse = [&](std::string why) {
    return refused<PositionedSink>({path, FileAction::opening_for_writing, std::move(why)});
  };
  if (standard_streams && path == standard_stream)
    return refused<PositionedSink>({stdout_name, FileAction::opening_for_writing,
                                    "an archive cannot be written to it, since it cannot go back to earlier bytes"});
  std::string why;
  const std::optional<std::string> target = resolve_target(path, why);
  if (!target) return refuse(why);
  std::string temp;
  UniqueHandle h =
      create_beside(*target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_ATTRIBUTE_NORMAL, temp, why);
  if (!h) return refuse(why);
  Opened<PositionedSink> r;
  r.file = std::make_unique<DiskPositionedSink>(std::make_unique<DiskSink>(std::move(h), temp, path, *target));
  return r;
}

std::string DiskFileSystem::shown_name(const std::string& path) const {
  return standard_streams && path == standard_stream ? stdin_name : path;
}

DiskFileSystem::DiskFileSystem() : stdin_(std::make_shared<StandardInput>()) {}
DiskFileSystem::~DiskFileSystem() = default;

}  // namespace gridpin
