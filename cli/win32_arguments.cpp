#include "win32_arguments.h"

#include <windows.h>

#include <algorithm>

#include "gridpin/wide_text.h"

namespace gridpin {

namespace {

bool blank(wchar_t c) { return c == L' ' || c == L'\t'; }
bool wildcard(wchar_t c) { return c == L'*' || c == L'?'; }
bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool high_surrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

std::wstring upper(std::wstring s) {
  if (!s.empty()) ::CharUpperBuffW(s.data(), static_cast<DWORD>(s.size()));
  return s;
}

// Whether `name` matches `pattern`, both upper-cased: '*' any run of
// characters, '?' exactly one (a surrogate pair is one). The last '*'
// seen is where a failed match starts again, one character further.
bool matches(std::wstring_view pattern, std::wstring_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::wstring_view::npos, resume = 0;
  const auto width = [&](std::size_t at) {
    return at + 1 < name.size() && high_surrogate(name[at]) ? std::size_t{2} : std::size_t{1};
  };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == L'?') {
      ++p;
      n += width(n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      resume += width(resume);
      n = resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

// As cmd.exe's own commands match: a last ".*" also takes a name without
// an extension ("*.*" is every file), a last "." only such names.
bool matches_name(const std::wstring& pattern, const std::wstring& name) {
  const bool no_extension = name.find(L'.') == std::wstring::npos;
  if (pattern.size() >= 2 && pattern.ends_with(L".*"))
    return matches(pattern, name) ||
           (no_extension && matches(std::wstring_view(pattern).substr(0, pattern.size() - 2), name));
  if (pattern.size() >= 2 && pattern.back() == L'.')
    return no_extension && matches(std::wstring_view(pattern).substr(0, pattern.size() - 1), name);
  return matches(pattern, name);
}

}  // namespace

std::vector<SplitArgument> split_command_line(const std::wstring& line) {
  std::vector<SplitArgument> out;
  std::size_t i = 0;
  const std::size_t n = line.size();
  // The program's own name: up to the closing quote when quoted, else up
  // to the first blank; backslashes are only backslashes in it.
  SplitArgument program;
  if (i < n && line[i] == L'"') {
    for (++i; i < n && line[i] != L'"'; ++i) program.text += line[i];
    if (i < n) ++i;
  } else {
    for (; i < n && !blank(line[i]); ++i) program.text += line[i];
  }
  out.push_back(std::move(program));
  while (i < n && blank(line[i])) ++i;
  if (i >= n) return out;

  SplitArgument arg;
  int quotes = 0;  // 1 inside quotes
  std::size_t backslashes = 0;
  while (i < n) {
    const wchar_t c = line[i];
    if (blank(c) && quotes == 0) {
      out.push_back(std::move(arg));
      arg = SplitArgument();
      backslashes = 0;
      while (i < n && blank(line[i])) ++i;
      if (i >= n) return out;
    } else if (c == L'\\') {
      arg.text += c;
      ++backslashes;
      ++i;
    } else if (c == L'"') {
      // 2n backslashes and a quote: n backslashes, and the quote opens or
      // closes; 2n+1: n backslashes and a literal quote.
      arg.text.resize(arg.text.size() - backslashes / 2);
      if (backslashes % 2 == 0) {
        ++quotes;
      } else {
        arg.text.back() = L'"';
      }
      ++i;
      backslashes = 0;
      // Quotes in a row: every third is a literal one.
      for (; i < n && line[i] == L'"'; ++i) {
        if (++quotes == 3) {
          arg.text += L'"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    } else {
      if (wildcard(c)) (quotes ? arg.quoted_wildcard : arg.has_wildcard) = true;
      arg.text += c;
      backslashes = 0;
      ++i;
    }
  }
  out.push_back(std::move(arg));
  return out;
}

std::vector<std::wstring> expand_wildcards(const std::wstring& pattern) {
  std::size_t name_at = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i)
    if (separator(pattern[i])) name_at = i + 1;
  // A drive-relative pattern (C:*.csv) keeps its drive as its folder.
  if (name_at == 0 && pattern.size() >= 2 && pattern[1] == L':') name_at = 2;
  const std::wstring folder = pattern.substr(0, name_at);
  const std::wstring name_pattern = upper(pattern.substr(name_at));
  std::vector<std::wstring> found;
  if (name_pattern.empty() || std::any_of(folder.begin(), folder.end(), wildcard)) return found;

  WIN32_FIND_DATAW entry;
  const HANDLE h = ::FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    constexpr DWORD left_out = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (entry.dwFileAttributes & left_out) continue;
    const std::wstring name = entry.cFileName;
    if (matches_name(name_pattern, upper(name))) found.push_back(folder + name);
  } while (::FindNextFileW(h, &entry));
  ::FindClose(h);
  std::sort(found.begin(), found.end(), [](const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  return found;
}

std::vector<std::string> program_arguments(const std::wstring& command_line) {
  std::vector<std::string> args;
  bool first = true;
  for (const SplitArgument& a : split_command_line(command_line)) {
    if (first) {
      args.push_back(narrow(a.text));
      first = false;
      continue;
    }
    if (a.text == L"/?") {
      args.push_back("--help");
      continue;
    }
    if (a.has_wildcard && !a.quoted_wildcard && !a.text.starts_with(L'-')) {
      const std::vector<std::wstring> files = expand_wildcards(a.text);
      // A file whose name starts with "-" is not taken for an option.
      for (const std::wstring& f : files) args.push_back(narrow(f.starts_with(L'-') ? L".\\" + f : f));
      if (!files.empty()) continue;
    }
    args.push_back(narrow(a.text));
  }
  return args;
}

}  // namespace gridpin
