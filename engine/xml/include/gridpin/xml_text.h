#pragma once
// Text in XML element content: the three characters markup gives meaning
// to, and their entities. Record values, header names and settings are all
// escaped by these, so every document written is well-formed.

#include <string>
#include <string_view>

namespace gridpin {

/// The entity that stands for `c` in element content: "&amp;", "&lt;" or
/// "&gt;"; empty for any other character.
constexpr std::string_view xml_entity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return {};
  }
}

/// Appends `text` with "&", "<" and ">" escaped.
void append_xml_escaped(std::string& out, std::string_view text);

/// Appends `text` for an attribute value in double quotes: as
/// append_xml_escaped, and '"' as "&quot;".
void append_xml_attribute(std::string& out, std::string_view text);

/// Appends `text` with "&amp;", "&lt;" and "&gt;" turned back into their
/// characters; any other "&" stays as it is.
void append_xml_unescaped(std::string& out, std::string_view text);

}  // namespace gridpin
