#pragma once
// The reader's cleaning, for text that comes from elsewhere than a file.

#include <string>
#include <string_view>

namespace gridpin {

/// Cleans `in` into `out` by the reader's rules (valid UTF-8 kept, else
/// Windows-1252; XML-forbidden characters dropped). CR, LF and TAB stay.
void clean_text(std::string_view in, std::string& out);

}  // namespace gridpin
