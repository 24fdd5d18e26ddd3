// The disk file system's system calls on Windows. Names are UTF-8
// everywhere else and UTF-16 only here; every file is opened in binary, so
// a line end is written as the engine made it; sizes and offsets are
// 64-bit.

#include <windows.h>

#include <algorithm>
#include <string>

#include "gridpin/paths.h"
#include "gridpin/wide_text.h"
#include "system_calls.h"

namespace gridpin::sys {

namespace {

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

// The names Windows keeps for devices in every folder, with any extension
// ("NUL", "nul.kml", "COM1.csv"), and the device namespace (\\.\).
bool names_device(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
  std::string stem(name_part(path));
  stem = stem.substr(0, stem.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == ':')) stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device) return true;
  return stem.size() == 4 && (stem.rfind("COM", 0) == 0 || stem.rfind("LPT", 0) == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

// A FILETIME, in seconds since 1970.
std::int64_t unix_seconds(const FILETIME& t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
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

// The stamp of the open `file`, with its change time, which only the
// system sets (the last write time can be put back by anyone).
FileStamp stamp_of(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  FileStamp s = stamp_of(info);
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
    s.changed_ns = basic.ChangeTime.QuadPart * 100;
  return s;
}

// Opens `path` only to ask what it is: no access to its bytes, sharing
// everything, so it works on a file another program holds.
File open_to_look(const std::string& path) {
  return File(::CreateFileW(win32_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

OVERLAPPED at_offset(std::uint64_t at) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(at);
  o.OffsetHigh = static_cast<DWORD>(at >> 32);
  return o;
}

DWORD clamped(std::size_t n) { return static_cast<DWORD>(std::min<std::size_t>(n, 1 << 30)); }

Native standard(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  return h == nullptr ? INVALID_HANDLE_VALUE : h;
}

}  // namespace

Native no_file() { return INVALID_HANDLE_VALUE; }

File::File(Native native) noexcept : native_(native == nullptr ? INVALID_HANDLE_VALUE : native) {}

void File::reset(Native native) noexcept {
  if (native_ != INVALID_HANDLE_VALUE) ::CloseHandle(native_);
  native_ = native;
}

Code File::close() noexcept {
  const Native h = release();
  return h == INVALID_HANDLE_VALUE || ::CloseHandle(h) ? 0 : ::GetLastError();
}

// The C library's words for the errors the POSIX calls report the same
// way; the system's own text for the rest.
std::string reason(Code code) {
  switch (code) {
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
    case ERROR_NOT_SUPPORTED: return "Operation not supported";
    default: break;
  }
  wchar_t* text = nullptr;
  const DWORD n =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string said = n > 0 ? narrow(std::wstring_view(text, n)) : std::string();
  if (text) ::LocalFree(text);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.' || said.back() == ' '))
    said.pop_back();
  return said.empty() ? "error " + std::to_string(code) : said;
}

Code look(const std::string& path, Kind& kind, std::string& leads_to) {
  // A device would be opened as if it were a file: NUL takes everything,
  // CON waits for the keyboard.
  if (names_device(path)) {
    kind = Kind::other;
    return 0;
  }
  const DWORD attributes = ::GetFileAttributesW(win32_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return err;
    kind = Kind::missing;
    return 0;
  }
  kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? Kind::folder : Kind::regular;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
  File h = open_to_look(path);
  wchar_t final_path[32768];
  const DWORD n = h ? ::GetFinalPathNameByHandleW(h.get(), final_path, 32768, FILE_NAME_NORMALIZED) : 0;
  if (n == 0 || n >= 32768) return ::GetLastError();
  std::string target = narrow(std::wstring_view(final_path, n));
  // The system gives the "\\?\" form; messages show the usual one, and
  // win32_path puts the prefix back where the length needs it.
  if (target.rfind("\\\\?\\UNC\\", 0) == 0)
    target = "\\\\" + target.substr(8);
  else if (target.rfind("\\\\?\\", 0) == 0)
    target = target.substr(4);
  // A reparse point that is no link (a file kept in the cloud) leads to
  // itself: it is what its attributes say.
  if (target != path) {
    kind = Kind::link;
    leads_to = target;
  }
  return 0;
}

bool is_folder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool is_regular(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) && !names_device(path);
}

std::string foreign_link_owner(const std::string&) { return {}; }

Replaceable replaceable(const std::string& path, Code& code) {
  code = 0;
  const DWORD attributes = ::GetFileAttributesW(win32_path(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    code = ERROR_ACCESS_DENIED;
    return Replaceable::read_only;
  }
  // The one access a replace needs: a program that holds the file without
  // sharing it for deletion keeps it from being replaced.
  File held(::CreateFileW(win32_path(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!held) {
    code = ::GetLastError();
    return Replaceable::held;
  }
  return ::GetFileType(held.get()) == FILE_TYPE_DISK ? Replaceable::yes : Replaceable::not_on_disk;
}

Code open_to_read(const std::string& path, File& file, Kind& kind, FileStamp& stamp) {
  kind = Kind::other;
  if (names_device(path)) return 0;
  const std::wstring wide = win32_path(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    kind = Kind::folder;
    return 0;
  }
  // Others may read, write, rename or delete it meanwhile, as on POSIX: the
  // run notices a change through the stamp.
  File h(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h) return ::GetLastError();
  if (::GetFileType(h.get()) != FILE_TYPE_DISK) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) return ::GetLastError();
  stamp = stamp_of(h.get(), info);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    kind = Kind::folder;
    return 0;
  }
  kind = Kind::regular;
  file = std::move(h);
  return 0;
}

std::ptrdiff_t read(Native file, char* buf, std::size_t n, Code& code) {
  DWORD got = 0;
  if (::ReadFile(file, buf, clamped(n), &got, nullptr)) return got;
  // A pipe whose writer has gone is at its end, not broken.
  code = ::GetLastError();
  return code == ERROR_BROKEN_PIPE ? 0 : -1;
}

std::ptrdiff_t read_at(Native file, std::uint64_t at, char* buf, std::size_t n, Code& code) {
  OVERLAPPED where = at_offset(at);
  DWORD got = 0;
  if (::ReadFile(file, buf, clamped(n), &got, &where)) return got;
  code = ::GetLastError();
  return code == ERROR_HANDLE_EOF ? 0 : -1;
}

Code write_all(Native file, const char* data, std::size_t n) {
  while (n > 0) {
    DWORD put = 0;
    if (!::WriteFile(file, data, clamped(n), &put, nullptr)) return ::GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    data += put;
    n -= put;
  }
  return 0;
}

Code write_all_at(Native file, std::uint64_t at, const char* data, std::size_t n) {
  while (n > 0) {
    OVERLAPPED where = at_offset(at);
    DWORD put = 0;
    if (!::WriteFile(file, data, clamped(n), &put, &where)) return ::GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    data += put;
    n -= put;
    at += put;
  }
  return 0;
}

Code sync_data(Native file) { return ::FlushFileBuffers(file) ? 0 : ::GetLastError(); }

// A rename with MOVEFILE_WRITE_THROUGH is on the disk once it returns.
Code sync_folder(const std::string&) { return 0; }

void take_permissions(Native, const std::string&) {}

// Windows has no copy between two open files: the writer's buffer does it.
Code copy_range(Native, std::uint64_t, Native, std::uint64_t, std::uint64_t& copied) {
  copied = 0;
  return ERROR_NOT_SUPPORTED;
}

Code copy_range_at(Native, std::uint64_t, Native, std::uint64_t, std::uint64_t, std::uint64_t& copied) {
  copied = 0;
  return ERROR_NOT_SUPPORTED;
}

bool copy_unsupported(Code code) { return code == ERROR_NOT_SUPPORTED; }

Native standard_input() { return standard(STD_INPUT_HANDLE); }
Native standard_output() { return standard(STD_OUTPUT_HANDLE); }

Code look_at(Native file, Kind& kind, FileStamp& stamp) {
  // A program started without a console or redirection has no such stream.
  if (file == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  kind = Kind::other;
  stamp = FileStamp();
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info)) {
    kind = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? Kind::folder : Kind::regular;
    stamp = stamp_of(file, info);
  }
  return 0;
}

// An output is shared for deletion, so that a console signal can remove it
// while it is open (remove_temporaries_on_signals), and readable by others,
// as a file being written is on POSIX. A scratch file is the run's alone,
// and the system deletes it when it is closed, however the program ends.
Code create_new(const std::string& path, Purpose purpose, File& file) {
  const bool output = purpose == Purpose::output;
  file = File(::CreateFileW(
      win32_path(path).c_str(), output ? GENERIC_WRITE : GENERIC_READ | GENERIC_WRITE,
      output ? FILE_SHARE_READ | FILE_SHARE_DELETE : 0, nullptr, CREATE_NEW,
      output ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
      nullptr));
  return file ? 0 : ::GetLastError();
}

bool name_taken(Code code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

// Windows has no file without a name: every temporary file is named.
Code create_unnamed(const std::string&, Purpose, File&) { return ERROR_NOT_SUPPORTED; }
bool unnamed_unsupported(Code code) { return code == ERROR_NOT_SUPPORTED; }
Code give_name(Native, const std::string&) { return ERROR_NOT_SUPPORTED; }

bool scratch_removed_on_close() { return true; }

Code remove(const std::string& path) { return ::DeleteFileW(win32_path(path).c_str()) ? 0 : ::GetLastError(); }

// One rename over the target, as on POSIX. ReplaceFileW would keep more of
// the old file (its ACL), but where it fails it may leave a file of its own
// making beside the target; a failed MoveFileExW changes nothing, and the
// file gets the folder's permissions as a new file does.
Code replace(const std::string& from, const std::string& to) {
  return ::MoveFileExW(win32_path(from).c_str(), win32_path(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : ::GetLastError();
}

Code identify(const std::string& path, Identity& identity) {
  File h = open_to_look(path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !::GetFileInformationByHandle(h.get(), &info)) return ::GetLastError();
  identity = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return 0;
}

std::string program_file() {
  std::wstring exe(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return {};
    if (n < exe.size()) return narrow(exe.substr(0, n));
    exe.resize(exe.size() * 2);
  }
}

std::string temporary_folder() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return ".";
  std::string folder = narrow(std::wstring_view(buf, n));
  if (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

unsigned long process_id() { return ::GetCurrentProcessId(); }

std::int64_t process_start(unsigned long pid) {
  File h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  FILETIME created{}, exited{}, kernel{}, user{};
  DWORD code = 0;
  if (!h || !::GetExitCodeProcess(h.get(), &code) || code != STILL_ACTIVE ||
      !::GetProcessTimes(h.get(), &created, &exited, &kernel, &user))
    return 0;
  return unix_seconds(created);
}

bool process_running(unsigned long pid, std::int64_t start) {
  const std::int64_t now = process_start(pid);
  if (now != 0) return now - start <= 2 && start - now <= 2;
  // A process this user may not look at is still a process.
  File h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  return !h && ::GetLastError() == ERROR_ACCESS_DENIED;
}

std::vector<std::string> temporary_candidates(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  // The system matches the pattern as it reads the folder (against short
  // names too, so a name it gives may not fit: the caller checks each).
  const HANDLE find = ::FindFirstFileExW(win32_path(joined(folder, ".*.part-*")).c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = narrow(found.cFileName);
    if (name.size() > 1 && name[0] == '.' && name.find(".part-", 1) != std::string::npos)
      names.push_back(std::move(name));
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
  return names;
}

// Windows names no owner here: a file with our kind of name in the folder
// is taken as ours.
bool own_regular_file(const std::string& path, std::int64_t& modified) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(win32_path(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  modified = unix_seconds(data.ftLastWriteTime);
  return true;
}

}  // namespace gridpin::sys
