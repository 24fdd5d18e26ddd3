// The KML 2.2 document: the same records as the KML 2.0 one, written in the
// order the OGC schema wants: shared styles once at the top, and in each
// placemark name, description, time, style, data, geometry.

#include "gridpin/colour_scale.h"
#include "gridpin/kml_forms.h"
#include "gridpin/number.h"
#include "kml_pieces.h"

namespace gridpin {

using namespace std::string_view_literals;
using kml_pieces::Appender;

namespace {

// The ids of the shared styles.
constexpr std::string_view picked_style = "#icon";
// Kept with its "#" for a styleUrl; the text after it must equal the id start_kml gives the path's
// style.
constexpr std::string_view path_style = "#path";

}  // namespace

void Kml22Writer::start_kml() {
  std::string& b = out_->text;
  b += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\""sv;
  b += kml22_namespace;
  // The added text begins with the quote that closes the first namespace and leaves its own value
  // open, so the quote written next closes whichever attribute came last.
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
  if (style_.icon_picked && !picked_name_.empty()) {
    b += "  <Style id=\"icon\">\r\n    <IconStyle>\r\n      <Icon>\r\n        <href>"sv;
    b += style_.picked_prefix;
    b += picked_name_;
    b += "</href>\r\n      </Icon>\r\n    </IconStyle>\r\n  </Style>\r\n"sv;
  }
  if (style_.type != OutputType::points) {
    b += "  <Style id=\"path\">\r\n    <LineStyle>\r\n      <color>"sv;
    b += style_.line_color;
    b += "</color>\r\n      <width>"sv;
    append_integer(b, style_.line_width);
    b += "</width>\r\n    </LineStyle>\r\n  </Style>\r\n"sv;
    // A path in colours: a style for each colour it may take.
    const auto palette_styles = [&](std::string_view id, const auto& palette) {
      // Ids count from 0, as "trip-0", "trip-1". A run's look.style must use the same spelling,
      // without the "#", for its link to find the style.
      for (std::size_t i = 0; i < palette.size(); ++i) {
        b += "  <Style id=\""sv;
        b += id;
        append_integer(b, static_cast<std::int64_t>(i));
        b += "\">\r\n    <LineStyle>\r\n      <color>"sv;
        b += palette[i].kml;
        b += "</color>\r\n      <width>"sv;
        append_integer(b, style_.line_width);
        b += "</width>\r\n    </LineStyle>\r\n  </Style>\r\n"sv;
      }
    };
    // Speed and elevation can share one palette and one set of ids, since colour_by holds a single
    // choice for the document.
    if (style_.colour_by == ColourBy::speed || style_.colour_by == ColourBy::elevation)
      palette_styles("colour-", ordered_palette);
    if (style_.colour_by == ColourBy::trip) palette_styles("trip-", trip_palette);
  }
}

void Kml22Writer::end_kml() { out_->text += "</Document>\r\n</kml>\r\n"sv; }

// The described fields go out twice, as HTML lines in the description and as named values in
// ExtendedData. Time and style stand between the two because the schema fixes the order.
void Kml22Writer::add_placenmark(const Description& des, std::string_view nam, std::string_view lat,
                                 std::string_view lon, const std::string_view* alt, std::string_view ico,
                                 std::string_view when) {
  std::string& b = out_->text;
  b += "  <Placemark>\r\n    <name>"sv;
  b += nam;
  name_end_ = b.size();
  b += "</name>\r\n"sv;
  // The description's lines as HTML, whole in CDATA: values and names are
  // escaped, so no "]]>" can stand in them.
  if (!des.empty()) {
    b += "    <description><![CDATA["sv;
    des.append_to(b);
    b += "]]></description>\r\n"sv;
  }
  if (!when.empty()) {
    b += "    <TimeStamp><when>"sv;
    b += when;
    b += "</when></TimeStamp>\r\n"sv;
  }
  if (!ico.empty()) {
    // With a picked icon, ico only says whether this point shows one: the image itself comes from
    // the shared style. Otherwise ico is the image's name, put after icon_prefix.
    if (style_.icon_picked) {
      b += "    <styleUrl>"sv;
      b += picked_style;
      b += "</styleUrl>\r\n"sv;
    } else {
      b += "    <Style>\r\n      <IconStyle>\r\n        <Icon>\r\n          <href>"sv;
      b += style_.icon_prefix;
      b += ico;
      b += "</href>\r\n        </Icon>\r\n      </IconStyle>\r\n    </Style>\r\n"sv;
    }
  }
  if (!des.empty()) {
    b += "    <ExtendedData>\r\n"sv;
    des.append_data_to(b);
    b += "    </ExtendedData>\r\n"sv;
  }
  // Without an elevation the point is clamped to the ground and gets two coordinates; with one it
  // is absolute and gets three.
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

// Links to the shared path style, which start_kml writes only when the output type is not points.
void Kml22Writer::prepare_linestring(bool absolute) {
  std::string& b = out_->text;
  b += "  <Placemark>\r\n    <name>Google Earth - New Path</name>\r\n    <styleUrl>"sv;
  b += path_style;
  b += "</styleUrl>\r\n    <LineString>\r\n      <extrude>0</extrude>\r\n"sv;
  b += style_.tessellate ? "      <tessellate>1</tessellate>\r\n"sv : "      <tessellate>0</tessellate>\r\n"sv;
  b += absolute ? "      <altitudeMode>absolute</altitudeMode>\r\n"sv
                : "      <altitudeMode>clampToGround</altitudeMode>\r\n"sv;
  b += "      <coordinates>\r\n"sv;
}

// Only first decides whether a time span is written; last then goes in as given. No coordinates
// element is opened, since a track holds its when and gx:coord lines directly.
void Kml22Writer::prepare_track(std::string_view first, std::string_view last, bool absolute) {
  std::string& b = out_->text;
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
  b += absolute ? "      <altitudeMode>absolute</altitudeMode>\r\n"sv
                : "      <altitudeMode>clampToGround</altitudeMode>\r\n"sv;
}

// Times go to text and positions to coords, because a track lists its when elements before its
// gx:coord elements. The coords must be put after the text before end_linestring(true) closes the
// track.
void Kml22Writer::add_track_record(std::string_view when, bool lon_minus, std::string_view lon, bool lat_minus,
                                   std::string_view lat, const std::string_view* alt) {
  // One <when> and one <gx:coord> a record, every record of a path: each
  // put together through one resize of its text, not a dozen appends.
  constexpr std::string_view when_open = "      <when>", when_close = "</when>\r\n";
  constexpr std::string_view coord_open = "      <gx:coord>", coord_close = "</gx:coord>\r\n";
  if (!when.empty()) {
    {
      Appender a(out_->text, when_open.size() + when.size() + when_close.size());
      a.put(when_open);
      a.put(when);
      a.put(when_close);
    }
    // First and last go by the order in which timed records reach this out_. The times are not
    // compared, so a log out of order gives the span from its first record to its last, not from
    // earliest to latest.
    if (out_->first_time.empty()) out_->first_time.assign(when);
    out_->last_time.assign(when);
  }

  // Each gx:coord is written with three numbers, so a missing elevation becomes 0.
  const std::string_view z = alt ? *alt : "0"sv;
  // The 4 covers two spaces and at most two minus signs. Longitude text "2.35" with lon_minus set,
  // latitude "48.85" and no elevation give "-2.35 48.85 0".
  Appender c(out_->coords, coord_open.size() + lon.size() + lat.size() + z.size() + coord_close.size() + 4);
  c.put(coord_open);
  if (lon_minus) c.put('-');
  c.put(lon);
  c.put(' ');
  if (lat_minus) c.put('-');
  c.put(lat);
  c.put(' ');
  c.put(z);
  c.put(coord_close);
}

void Kml22Writer::open_trip_folder(std::string_view name, std::string_view description) {
  std::string& b = out_->text;
  b += "  <Folder>\r\n    <name>"sv;
  b += name;
  b += "</name>\r\n"sv;
  if (!description.empty()) {
    // CDATA lets the description hold HTML unescaped, so its text must not contain the closing
    // "]]>".
    b += "    <description><![CDATA["sv;
    b += description;
    b += "]]></description>\r\n"sv;
  }
}

void Kml22Writer::close_trip_folder() { out_->text += "  </Folder>\r\n"sv; }

void Kml22Writer::open_run(const RunLook& look) {
  std::string& b = out_->text;
  b += "  <Placemark>\r\n    <name>"sv;
  b += look.name;
  b += "</name>\r\n"sv;
  if (!look.description.empty()) {
    b += "    <description><![CDATA["sv;
    b += look.description;
    b += "]]></description>\r\n"sv;
  }
  if (!look.begin.empty()) {
    b += "    <TimeSpan><begin>"sv;
    b += look.begin;
    b += "</begin><end>"sv;
    b += look.end;
    b += "</end></TimeSpan>\r\n"sv;
  }
  b += "    <styleUrl>#"sv;
  // The "#" is already written, so it is cut from path_style; look.style comes without one, as
  // "trip-2".
  b += look.style.empty() ? path_style.substr(1) : look.style;
  b += "</styleUrl>\r\n    <LineString>\r\n      <extrude>0</extrude>\r\n"sv;
  b += style_.tessellate ? "      <tessellate>1</tessellate>\r\n"sv : "      <tessellate>0</tessellate>\r\n"sv;
  b += look.absolute ? "      <altitudeMode>absolute</altitudeMode>\r\n"sv
                     : "      <altitudeMode>clampToGround</altitudeMode>\r\n"sv;
  b += "      <coordinates>\r\n"sv;
}

// Closes the same elements as end_linestring(false), so the two must change together.
void Kml22Writer::close_run() { out_->text += "      </coordinates>\r\n    </LineString>\r\n  </Placemark>\r\n"sv; }

// Turns the lines add_track_record wrote into the tuples a LineString holds: "-2.35 48.85 120"
// becomes "-2.35,48.85,120". Here open and close must match that method's strings byte for byte,
// as a line that does not fit them is left out.
void Kml22Writer::coords_as_tuples(std::string_view coords, std::string& out) {
  constexpr std::string_view open = "      <gx:coord>", close = "</gx:coord>\r\n";
  while (!coords.empty()) {
    const std::size_t end = coords.find('\n');
    // The line feed stays in the line, since close ends with it.
    const std::string_view line = coords.substr(0, end + 1);
    coords.remove_prefix(line.size());
    if (!line.starts_with(open) || !line.ends_with(close)) continue;
    // The output may already hold text; only what this line adds has its spaces turned into
    // commas.
    const std::size_t at = out.size();
    out += line.substr(open.size(), line.size() - open.size() - close.size());
    for (std::size_t i = at; i < out.size(); ++i)
      if (out[i] == ' ') out[i] = ',';
    out += "\r\n"sv;
  }
}

// The flag must match the head that was written: true after prepare_track, false after
// prepare_linestring.
void Kml22Writer::end_linestring(bool track) {
  out_->text += track ? "    </gx:Track>\r\n  </Placemark>\r\n"sv
                      : "      </coordinates>\r\n    </LineString>\r\n  </Placemark>\r\n"sv;
}

}  // namespace gridpin
