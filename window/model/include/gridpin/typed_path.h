#pragma once
// Paths as the window shows them and as the user types them.

#include <string>
#include <string_view>

namespace gridpin {

/// The user's home folder ($HOME; on Windows %USERPROFILE%), "/" when unset.
std::string home_folder();
/// The folder the program was started in.
std::string current_folder();

/// A path typed into the path box: spaces around it dropped, "~" and
/// "~/..." standing for `home`, a relative path taken from `current`, and
/// "." and ".." folders and doubled separators resolved, as a shell user
/// expects. On Windows a path keeps the separator it was typed with ("\"
/// where it has any).
std::string expand_typed_path(std::string_view typed, std::string_view home, std::string_view current);

/// `path` with the platform's own separators, as messages show it.
std::string native_path(std::string path);

}  // namespace gridpin
