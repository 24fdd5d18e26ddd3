#pragma once
// Text compared as a user reads it: a field's name typed in any letter case.

#include <string_view>

namespace gridpin {

/// Whether `a` and `b` are the same text but for letter case: ASCII and the
/// letters of Latin-1, Latin Extended-A, Greek and Cyrillic, in UTF-8.
/// Other characters, and bytes that are not UTF-8, must match exactly.
bool same_in_any_case(std::string_view a, std::string_view b);

}  // namespace gridpin
