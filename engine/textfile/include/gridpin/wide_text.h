#pragma once
// Windows only: the engine and the programs keep every text in UTF-8; the
// Win32 calls take and give UTF-16. These two are the only crossing, used
// at the edge (file names, the command line, the console, the program's
// folder).

#ifdef _WIN32

#include <string>
#include <string_view>

namespace gridpin {

/// UTF-8 to UTF-16. Bytes that are not UTF-8 become U+FFFD, so a name that
/// cannot be a file's name fails at the open that uses it.
std::wstring widen(std::string_view utf8);

/// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);

}  // namespace gridpin

#endif
