/*
 * Escapes text for XML content and attribute values and turns it back, with xml_entity as the
 * shared table for both directions.
 */
#include "gridpin/xml_text.h"

namespace gridpin {

void append_xml_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (std::string_view entity = xml_entity(c); !entity.empty()) {
      out += entity;
    } else {
      out += c;
    }
  }
}

void append_xml_attribute(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '"') {
      out += "&quot;";
    } else if (std::string_view entity = xml_entity(c); !entity.empty()) {
      out += entity;
    } else {
      out += c;
    }
  }
}

void append_xml_unescaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    bool matched = false;
    if (text[i] == '&') {
      for (char c : {'&', '<', '>'}) {
        const std::string_view entity = xml_entity(c);
        // A match moves i past the whole entity, so what it wrote is not read again: "&amp;lt;"
        // gives "&lt;", not "<". An entity cut short by the end of text does not match.
        if (text.compare(i, entity.size(), entity) == 0) {
          out += c;
          i += entity.size();
          matched = true;
          break;
        }
      }
    }
    if (!matched) out += text[i++];
  }
}

}  // namespace gridpin
