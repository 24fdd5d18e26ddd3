/*
 * Reads a UTM zone from text and names its coordinate reference system; the south flag, set from
 * the band letter, picks the code range in utm_crs.
 */
#include "gridpin/projection.h"

namespace gridpin {

std::optional<UtmZone> read_utm_zone(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::size_t i = 0;
  int number = 0;
  while (i < text.size() && i < 2 && text[i] >= '0' && text[i] <= '9') number = number * 10 + (text[i++] - '0');
  if (i == 0 || number < 1 || number > 60) return std::nullopt;
  UtmZone zone;
  zone.number = number;
  if (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return zone;
  if (i + 1 != text.size()) return std::nullopt;
  char band = text[i];
  if (band >= 'a' && band <= 'z') band = static_cast<char>(band - 'a' + 'A');
  // The bands of UTM: C to X, without I and O.
  if (band < 'C' || band > 'X' || band == 'I' || band == 'O') return std::nullopt;
  // N is the first band north of the equator, so "32U" is north and "56H" south.
  zone.south = band < 'N';
  return zone;
}

std::string utm_crs(const UtmZone& zone) {
  // Zone 32 north gives 32600 + 32 = 32632.
  const int code = (zone.south ? 32700 : 32600) + zone.number;
  return "EPSG:" + std::to_string(code);
}

}  // namespace gridpin
