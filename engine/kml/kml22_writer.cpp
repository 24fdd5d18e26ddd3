// The KML 2.2 document: the same records as the KML 2.0 one, written in the
// order the OGC schema wants: shared styles once at the top, and in each
// placemark name, description, time, style, data, geometry.

#include "gridpin/kml_writer.h"
#include "gridpin/xml_text.h"

namespace gridpin {

using namespace std::string_view_literals;

namespace {

// The ids of the shared styles.
constexpr std::string_view picked_style = "#icon";
constexpr std::string_view path_style = "#path";

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::size_t KmlWriter::time_of_record() {
  views_.resize(fields_.size());
  for (std::size_t j = 0; j < views_.size(); ++j) views_[j] = fields_[j];
  return record_time(times_, views_, settings_.date_order, sel_.time_zone, when_);
}

void KmlWriter::start_kml22() {
  std::string& b = text();
  b += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\""sv;
  b += kml22_namespace;
  if (track_) {
    b += "\" xmlns:gx=\""sv;
    b += gx_namespace;
  }
  b += "\">\r\n<Document>\r\n  <name>"sv;
  b += document_name_;
  b += "</name>\r\n"sv;
  // Styles known before the first record: the picked icon and the path.
  // An icon taken from a field differs from record to record and is only
  // known once the record is read, when the shared styles, which must come
  // first, are long written: those placemarks carry their own.
  if (icon_ != no_position && sel_.ICON_COL_browse && !paddle_escaped_.empty()) {
    b += "  <Style id=\"icon\">\r\n    <IconStyle>\r\n      <Icon>\r\n        <href>"sv;
    b += picked_prefix_;
    b += paddle_escaped_;
    b += "</href>\r\n      </Icon>\r\n    </IconStyle>\r\n  </Style>\r\n"sv;
  }
  if (sel_.type != OutputType::points) {
    b += "  <Style id=\"path\">\r\n    <LineStyle>\r\n      <color>"sv;
    append_xml_escaped(b, sel_.line_color);
    b += "</color>\r\n      <width>"sv;
    append_integer(b, sel_.line_width);
    b += "</width>\r\n    </LineStyle>\r\n  </Style>\r\n"sv;
  }
}

void KmlWriter::add_placemark22(std::string_view des, std::string_view nam, std::string_view lat, std::string_view lon,
                                const std::string_view* alt, std::string_view ico, std::string_view when) {
  std::string& b = text();
  b += "  <Placemark>\r\n    <name>"sv;
  b += nam;
  name_end_ = b.size();
  b += "</name>\r\n"sv;
  // The description's lines as HTML, whole in CDATA: values and names are
  // escaped, so no "]]>" can stand in them.
  if (!des.empty()) {
    b += "    <description><![CDATA["sv;
    b += des;
    b += "]]></description>\r\n"sv;
  }
  if (!when.empty()) {
    b += "    <TimeStamp><when>"sv;
    b += when;
    b += "</when></TimeStamp>\r\n"sv;
  }
  if (!ico.empty()) {
    if (sel_.ICON_COL_browse) {
      b += "    <styleUrl>"sv;
      b += picked_style;
      b += "</styleUrl>\r\n"sv;
    } else {
      b += "    <Style>\r\n      <IconStyle>\r\n        <Icon>\r\n          <href>"sv;
      b += icon_prefix_;
      b += ico;
      b += "</href>\r\n        </Icon>\r\n      </IconStyle>\r\n    </Style>\r\n"sv;
    }
  }
  if (!labels_->described.empty()) {
    b += "    <ExtendedData>\r\n"sv;
    for (std::size_t j : labels_->described) {
      b += labels_->data_open[j];
      b += trim_spaces(fields_[j]);
      b += "</value></Data>\r\n"sv;
    }
    b += "    </ExtendedData>\r\n"sv;
  }
  b += alt ? "    <Point>\r\n      <altitudeMode>absolute</altitudeMode>\r\n      <coordinates>"sv
           : "    <Point>\r\n      <altitudeMode>clampToGround</altitudeMode>\r\n      <coordinates>"sv;
  b += lon;
  b += ',';
  b += lat;
  if (alt) {
    b += ',';
    b += *alt;
  }
  b += "</coordinates>\r\n    </Point>\r\n  </Placemark>\r\n"sv;
}

void KmlWriter::prepare_linestring22() {
  std::string& b = text();
  b += "  <Placemark>\r\n    <name>Google Earth - New Path</name>\r\n    <styleUrl>"sv;
  b += path_style;
  b += "</styleUrl>\r\n    <LineString>\r\n      <extrude>0</extrude>\r\n"sv;
  b += sel_.opt_tess ? "      <tessellate>1</tessellate>\r\n"sv : "      <tessellate>0</tessellate>\r\n"sv;
  b += elev_ != no_position ? "      <altitudeMode>absolute</altitudeMode>\r\n"sv
                            : "      <altitudeMode>clampToGround</altitudeMode>\r\n"sv;
  b += "      <coordinates>\r\n"sv;
}

void KmlWriter::prepare_track(std::string_view first, std::string_view last) {
  std::string& b = text();
  b += "  <Placemark>\r\n    <name>Google Earth - New Path</name>\r\n"sv;
  if (!first.empty()) {
    b += "    <TimeSpan><begin>"sv;
    b += first;
    b += "</begin><end>"sv;
    b += last;
    b += "</end></TimeSpan>\r\n"sv;
  }
  b += "    <styleUrl>"sv;
  b += path_style;
  b += "</styleUrl>\r\n    <gx:Track>\r\n"sv;
  b += elev_ != no_position ? "      <altitudeMode>absolute</altitudeMode>\r\n"sv
                            : "      <altitudeMode>clampToGround</altitudeMode>\r\n"sv;
}

bool KmlWriter::process_track_record() {
  const std::size_t n = time_of_record();
  if (n == 0) return false;
  const std::string_view when(when_, n);
  std::string& b = text();
  b += "      <when>"sv;
  b += when;
  b += "</when>\r\n"sv;
  if (out_->first_time.empty()) out_->first_time.assign(when);
  out_->last_time.assign(when);

  coordinates(true);
  std::string& c = out_->coords;
  c += "      <gx:coord>"sv;
  if (lon_minus_) c += '-';
  c += lon_view_;
  c += ' ';
  if (lat_minus_) c += '-';
  c += lat_view_;
  if (elevation(alt_view_)) {
    // An empty elevation leaves the position with two values, which a
    // reader takes as on the ground, rather than a dangling separator.
    if (!alt_view_.empty()) {
      c += ' ';
      c += alt_view_;
    }
  } else {
    c += " 0"sv;
  }
  c += "</gx:coord>\r\n"sv;
  return true;
}

}  // namespace gridpin
