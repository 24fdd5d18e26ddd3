#pragma once
// Windows only: one folder added to or taken from a PATH value, whatever
// its length (the setup program's own string functions stop at 1024
// characters, and a longer PATH would come back cut).

#include <optional>
#include <string>
#include <string_view>

namespace gridpin {

/// `path` with `folder` added at its end, or empty when an entry already
/// names it (letter case, a last backslash and quotes aside).
std::optional<std::wstring> path_with(std::wstring_view path, std::wstring_view folder);

/// `path` without its entries that name `folder`, every other entry kept
/// as it was written; empty when none does.
std::optional<std::wstring> path_without(std::wstring_view path, std::wstring_view folder);

}  // namespace gridpin
