// gridpin-setting-keys-man: writes the KEYS section of setup.ini(5) from the
// table of settings keys, so that the manual page has every key the reader
// knows, with its default, the values it takes and what it does.

#include <cstdio>
#include <string>
#include <string_view>

#include "gridpin/setting_keys.h"

namespace {

// The table's text as roff prints it: `names` in bold, backslashes shown as
// such, a line that would start with a control character guarded, and the
// few characters beyond ASCII it uses by their roff names.
std::string roff(std::string_view text) {
  std::string out;
  bool bold = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '`') {
      out += bold ? "\\fR" : "\\fB";
      bold = !bold;
    } else if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      out += "\\-";  // a minus sign, not a hyphen
    } else if (text.substr(i, 2) == "\xC2\xB1") {  // ±
      out += "\\(+-";
      ++i;
    } else {
      if ((c == '.' || c == '\'') && out.empty()) out += "\\&";
      out += c;
    }
  }
  if (bold) out += "\\fR";
  return out;
}

std::string sentence(std::string_view text) {
  std::string s = roff(text);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s + ".";
}

}  // namespace

int main() {
  for (const gridpin::SettingKey& key : gridpin::setting_keys()) {
    std::printf(".TP\n");
    if (key.default_value.empty())
      std::printf(".B %s=\nEmpty by default.\n", roff(key.key).c_str());
    else
      std::printf(".BI %s= \"%s\"\n", roff(key.key).c_str(), roff(key.default_value).c_str());
    std::printf("%s\n.br\nValue: %s.\n", sentence(key.meaning).c_str(), roff(key.type).c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
