// The KML 2.0 document, and what both forms share: the description's
// labels and the document's style.

#include "gridpin/kml_forms.h"
#include "gridpin/number.h"
#include "gridpin/xml_text.h"
#include "kml_pieces.h"

namespace gridpin {

using namespace std::string_view_literals;
using kml_pieces::Appender;

namespace {

// Trims spaces at both ends and lowers only the letters A to Z, so " Name" and "NAME" both give
// "name". Tabs and the bytes of accented letters stay as they are, so names that differ in those
// count as different.
std::string folded(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string s(name);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The name a field's <Data> takes. A field called Name or Description
// (any case) would be read by GDAL, QGIS and togeojson in the place of the
// placemark's own name or description: it takes "_field" after its name,
// as often as it takes to name no other field.
std::string data_name(const HeaderInfo& header, std::string_view name) {
  const std::string taken = folded(name);
  if (taken != "name" && taken != "description") return std::string(name);
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string renamed(name);
  // Compares with the whole header, described fields or not. With the fields Name and name_field,
  // the first try "Name_field" folds to "name_field", which is in use, so the result is
  // "Name_field_field". The loop ends because the header is finite and each pass makes the name
  // longer.
  auto clashes = [&] {
    const std::string f = folded(renamed);
    if (f == "name" || f == "description") return true;
    for (const std::string& other : header.header)
      if (folded(other) == f) return true;
    return false;
  };
  do renamed += "_field";
  while (clashes());
  return renamed;
}

}  // namespace

// Puts together once what does not change from record to record. Appending a point's fields is
// then one walk over described, with lead_in and data_open indexed by the same k.
FieldLabels::FieldLabels(const HeaderInfo& header, const Selections& selections) {
  const count_t n = header.header_item_count;
  const std::vector<bool>& ticked = selections.FIELDS;
  for (std::size_t j = 0; j < ticked.size() && static_cast<count_t>(j) < n; ++j)
    if (ticked[j]) described.push_back(j);
  // A description is, for each described field, its label ("NAME = "), its
  // value and "<br/>" unless it is the record's last field: each "<br/>"
  // goes with the label after it, so a point's description is two pieces a
  // field.
  const std::size_t last = n > 0 ? static_cast<std::size_t>(n) - 1 : 0;
  // Only the 2.2 form fills data_open, so append_data_to, which indexes it for each described
  // field, must not run on labels made for the 2.0 form.
  const bool data = selections.kml_form == KmlForm::kml22;
  for (std::size_t k = 0; k < described.size(); ++k) {
    const std::size_t j = described[k];
    const std::string_view name = j < header.header.size() ? std::string_view(header.header[j]) : std::string_view();
    // With four fields A to D and A, C and D ticked, a break stands before C and before D, and
    // none follows D, the record's last field. With only A and C ticked, lead_out supplies the
    // break after C.
    std::string in = k > 0 && described[k - 1] != last ? "<br/>" : "";
    append_xml_escaped(in, name);
    in += " = ";
    described_bytes += in.size();
    lead_in.push_back(std::move(in));
    if (data) {
      std::string open = "      <Data name=\"";
      // Only the data element takes the changed name; the label in the description keeps the
      // header's own.
      append_xml_attribute(open, data_name(header, name));
      open += "\"><value>";
      data_open.push_back(std::move(open));
    }
  }
  if (!described.empty() && described.back() != last) lead_out = "<br/>";
  described_bytes += lead_out.size();
}

void Description::append_to(std::string& b) const {
  // Held apart from *this, which the text written could alias as far as
  // the compiler knows: not looked up again for every field.
  const FieldLabels& l = labels_;
  const RecordFields& fields = fields_;
  // An upper limit rather than the exact size: values are counted before trim_spaces shortens
  // them.
  std::size_t bound = l.described_bytes;
  for (std::size_t j : l.described) bound += fields[j].size();
  Appender a(b, bound);
  for (std::size_t k = 0; k < l.described.size(); ++k) {
    a.put(l.lead_in[k]);
    a.put(trim_spaces(fields[l.described[k]]));
  }
  a.put(l.lead_out);
}

// Takes the same fields in the same order as append_to, but each value has an element of its own,
// so no break is needed. Values are only trimmed here, so they must come in already escaped.
void Description::append_data_to(std::string& b) const {
  const FieldLabels& l = labels_;
  for (std::size_t k = 0; k < l.described.size(); ++k) {
    b += l.data_open[k];
    b += trim_spaces(fields_[l.described[k]]);
    b += "</value></Data>\r\n"sv;
  }
}

DocumentStyle::DocumentStyle(const Settings& settings, const Selections& selections, bool picked)
    : icon_picked(picked),
      line_width(selections.line_width),
      tessellate(selections.opt_tess),
      type(selections.type),
      colour_by(selections.track.colour_by) {
  append_xml_escaped(icon_prefix, settings.ico_url);
  // The slash is added only after a folder; without one, the icon's name follows ico_url directly,
  // so that setting must bring its own separator.
  if (!settings.ico_folder.empty()) {
    append_xml_escaped(icon_prefix, settings.ico_folder);
    icon_prefix += '/';
  }
  // Must come after icon_prefix is complete, since it may copy it. The files/ path is used only
  // when the output is a KMZ and an icon file is set.
  picked_prefix = selections.kmz && !selections.icon_file.empty() ? std::string("files/") : icon_prefix;
  append_xml_escaped(line_color, selections.line_color);
}

void Kml20Writer::start_kml() {
  std::string& b = out_->text;
  b += "<kml xmlns=\""sv;
  b += kml_namespace;
  b += "\">\r\n<Folder>\r\n"sv;
}

void Kml20Writer::end_kml() { out_->text += "</Folder>\r\n</kml>\r\n"sv; }

// Starts by closing a description, so the placemark and its description must have been opened, and
// the description's text written, before the call.
void Kml20Writer::add_placemark_after_description(std::string_view nam, std::string_view lat, std::string_view lon,
                                                  const std::string_view* alt, std::string_view ico) {
  constexpr std::string_view name_open = "</description>\r\n    <name>"sv, name_close = "</name>\r\n"sv;
  constexpr std::string_view icon_open = "<Style>\r\n  <IconStyle>\r\n    <Icon>\r\n      <href>"sv,
                             icon_close = "</href>\r\n    </Icon>\r\n  </IconStyle>\r\n</Style>\r\n"sv;
  constexpr std::string_view absolute =
      "      <Point>\r\n        <altitudeMode>absolute</altitudeMode>\r\n        <coordinates>"sv;
  constexpr std::string_view clamped =
      "      <Point>\r\n        <altitudeMode>clampToGround</altitudeMode>\r\n        <coordinates>"sv;
  constexpr std::string_view point_close = "</coordinates>\r\n      </Point>\r\n  </Placemark>\r\n"sv;
  const std::string_view prefix = style_.icon_picked ? style_.picked_prefix : style_.icon_prefix;
  // Counts the clamped opening whichever is used: it is the longer one, as "clampToGround" has 13
  // letters against 8 in "absolute", so the bound holds for both. The lone 1 is the comma between
  // longitude and latitude.
  std::size_t bound = name_open.size() + nam.size() + name_close.size() + clamped.size() + lon.size() + 1 + lat.size() +
                      point_close.size();
  if (!ico.empty()) bound += icon_open.size() + prefix.size() + ico.size() + icon_close.size();
  if (alt) bound += 1 + alt->size();
  Appender a(out_->text, bound);
  a.put(name_open);
  a.put(nam);
  // Taken before the closing tag, so it marks where the name's own text ends.
  name_end_ = a.size();
  a.put(name_close);
  if (!ico.empty()) {
    a.put(icon_open);
    a.put(prefix);
    a.put(ico);
    a.put(icon_close);
  }
  a.put(alt ? absolute : clamped);
  a.put(lon);
  a.put(',');
  a.put(lat);
  if (alt) {
    a.put(',');
    a.put(*alt);
  }
  a.put(point_close);
}

void Kml20Writer::prepare_linestring(bool absolute) {
  std::string& b = out_->text;
  b += "  <Placemark>\r\n";
  b += "    <name>Google Earth - New Path</name>\r\n";
  b += "    <Style>\r\n";
  b += "      <LineStyle>\r\n";
  b += "        <color>";
  b += style_.line_color;
  b += "</color>\r\n";
  b += "        <width>";
  append_integer(b, style_.line_width);
  b += "</width>\r\n";
  b += "      </LineStyle>\r\n";
  b += "    </Style>\r\n";
  b += "<LineString id=\"khLineString553\">\r\n";
  b += "  <extrude>0</extrude>\r\n";
  b += style_.tessellate ? "    <tessellate>1</tessellate>\r\n" : "    <tessellate>0</tessellate>\r\n";
  b +=
      absolute ? "    <altitudeMode>absolute</altitudeMode>\r\n" : "    <altitudeMode>clampToGround</altitudeMode>\r\n";
  b += "      <coordinates>\r\n";
}

// Name and description go in as they stand, without CDATA, so both must already be escaped for
// XML.
void Kml20Writer::open_trip_folder(std::string_view name, std::string_view description) {
  std::string& b = out_->text;
  b += "  <Folder>\r\n    <name>"sv;
  b += name;
  b += "</name>\r\n"sv;
  if (!description.empty()) {
    b += "    <description>"sv;
    b += description;
    b += "</description>\r\n"sv;
  }
}

void Kml20Writer::close_trip_folder() { out_->text += "  </Folder>\r\n"sv; }

void Kml20Writer::open_run(const RunLook& look) {
  // The path's own layout, its style within it; no id, which would stand
  // in the document as often as there are runs.
  std::string& b = out_->text;
  b += "  <Placemark>\r\n    <name>"sv;
  b += look.name;
  b += "</name>\r\n"sv;
  if (!look.description.empty()) {
    b += "    <description>"sv;
    b += look.description;
    b += "</description>\r\n"sv;
  }
  b += "    <Style>\r\n      <LineStyle>\r\n        <color>"sv;
  // A run without a colour of its own takes the document's path colour. The colour is written
  // inline here, so look.style, look.begin and look.end are not used.
  b += look.colour.empty() ? std::string_view(style_.line_color) : look.colour;
  b += "</color>\r\n        <width>"sv;
  append_integer(b, style_.line_width);
  b += "</width>\r\n      </LineStyle>\r\n    </Style>\r\n<LineString>\r\n  <extrude>0</extrude>\r\n"sv;
  b += style_.tessellate ? "    <tessellate>1</tessellate>\r\n"sv : "    <tessellate>0</tessellate>\r\n"sv;
  b += look.absolute ? "    <altitudeMode>absolute</altitudeMode>\r\n"sv
                     : "    <altitudeMode>clampToGround</altitudeMode>\r\n"sv;
  b += "      <coordinates>\r\n"sv;
}

// Matches what prepare_linestring and open_run leave open; a change to their nesting must be made
// here too.
void Kml20Writer::end_linestring() {
  out_->text +=
      "      </coordinates>\r\n"
      "    </LineString>\r\n"
      "  </Placemark>\r\n"sv;
}

}  // namespace gridpin
