/*
 * Holds back the records of a trip until the next one starts or the input ends, since its name,
 * facts and colour scale depend on the whole trip. add packs a vertex as a fixed head followed by
 * its tuple line into vertices_, while add_points gathers placemark text in points_aside_; both
 * spill to scratch files when they grow. write_trip then builds the description, and draw replays
 * the packed vertices through a TripDrawer, which decides where runs begin. finish has to follow
 * the last add, or the trip still waiting is not written.
 */
#include "trip_writer.h"

#include <cstring>

#include "gridpin/track_time.h"

namespace gridpin {

namespace {

// What waits of a trip in memory before it goes to a scratch file, and the
// pieces it is read back in.
constexpr std::size_t aside_block = 1 << 20;

// A vertex as it waits: where it is, its colour value and its tuple line.
struct VertexHead {
  double lat, lon, value;
  std::uint32_t size;
};
// Three doubles and a 32-bit size make 28 packed bytes. sizeof(VertexHead) may be larger through
// padding, so the fields are copied one by one, and put_head and get_head must agree on the
// offsets.
constexpr std::size_t head_size = 3 * sizeof(double) + sizeof(std::uint32_t);

void put_head(std::string& out, const VertexHead& h) {
  char bytes[head_size];
  std::memcpy(bytes, &h.lat, 8);
  std::memcpy(bytes + 8, &h.lon, 8);
  std::memcpy(bytes + 16, &h.value, 8);
  std::memcpy(bytes + 24, &h.size, 4);
  out.append(bytes, head_size);
}

VertexHead get_head(const char* bytes) {
  VertexHead h;
  std::memcpy(&h.lat, bytes, 8);
  std::memcpy(&h.lon, bytes + 8, 8);
  std::memcpy(&h.value, bytes + 16, 8);
  std::memcpy(&h.size, bytes + 24, 4);
  return h;
}

// Reads back what waited of a trip, in memory or in its scratch file.
class AsideReader {
 public:
  AsideReader(std::string& text, ScratchFile* file) : text_(text), file_(file) {
    // With a scratch file the string becomes the read buffer and its content is dropped, so
    // whatever still waited in it must be in the file by now; draw sees to that.
    if (file_) text_.clear();
  }
  /// At least `n` bytes at data(), unless the end comes first; false on a
  /// read error.
  bool want(std::size_t n) {
    // Unread bytes move to the front and a block is read in behind them: with 10 bytes left and 28
    // wanted, the 10 are kept. This can move the text, so a pointer from data() is stale after a
    // call. Without a file the loop does not run.
    while (file_ && text_.size() - at_ < n) {
      text_.erase(0, at_);
      at_ = 0;
      const std::size_t had = text_.size();
      text_.resize(had + aside_block);
      const std::ptrdiff_t got = file_->read(text_.data() + had, aside_block);
      if (got < 0) return false;
      text_.resize(had + static_cast<std::size_t>(got));
      // The end of the file is no error: want still returns true, and the caller has to check
      // left().
      if (got == 0) break;
    }
    return true;
  }
  std::size_t left() const { return text_.size() - at_; }
  const char* data() const { return text_.data() + at_; }
  void skip(std::size_t n) { at_ += n; }

 private:
  std::string& text_;
  ScratchFile* file_;
  std::size_t at_ = 0;
};

SplitRule rule_of(const Selections& sel) {
  SplitRule r;
  r.gap_seconds = sel.track.split_gap;
  r.by_day = sel.track.split_day;
  r.zone_minutes = sel.time_zone;
  r.gap_metres = sel.track.split_distance;
  return r;
}

bool by_value(ColourBy by) { return by == ColourBy::speed || by == ColourBy::elevation; }

}  // namespace

TripWriter::TripWriter(TextFileSystem& fso, std::string output_path, KmlDocument& document, const Selections& sel,
                       RunReport& report)
    : fso_(fso),
      output_path_(std::move(output_path)),
      document_(document),
      sel_(sel),
      points_(sel.type == OutputType::both),
      report_(report),
      tracker_(rule_of(sel), sel.track.colour_by),
      elevations_(document.record_writer().has_elevation()) {}

bool TripWriter::put(Aside& aside, std::string_view bytes) {
  aside.text += bytes;
  // The size is tested after the append, so the text may pass the block by the length of one
  // piece.
  if (aside.text.size() < aside_block) return true;
  // In memory a long trip would grow with the file: past a block it goes
  // to a scratch file, which takes the place only while the trip lasts.
  if (!aside.file) {
    Opened<ScratchFile> scratch = fso_.CreateScratchFile(output_path_);
    if (!scratch) {
      failure_ = scratch.failure;
      return false;
    }
    aside.file = std::move(scratch.file);
  }
  if (!aside.file->write(aside.text.data(), aside.text.size())) {
    failure_ = aside.file->failure();
    return false;
  }
  aside.text.clear();
  return true;
}

// The text goes out with whichever trip is written next, so the order of calls to this and to add
// decides its folder.
bool TripWriter::add_points(std::string_view text) { return text.empty() || put(points_aside_, text); }

bool TripWriter::add(const TrackPoint& p, const GroundPoint& at, std::string_view tuple, bool marked, TextWriter& out) {
  // The tracker has already moved on when it reports a new trip, hence ended() and trip() - 1: the
  // record that opens trip 3 writes trip 2. This must come before the elevation steps below,
  // because draw clears the trip's vertices and elevation flags, which would otherwise take this
  // record's with them.
  if (tracker_.add(p, at) && tracker_.trip() > 1 &&
      !write_trip(tracker_.ended(), tracker_.ended_first_colour_value(), tracker_.trip() - 1, out))
    return false;
  if (marked && !carried_.empty()) {
    filled_.clear();
    KmlDocument::fill_elevations(tuple, carried_, filled_);
    tuple = filled_;
    trip_elevated_ = true;
  } else if (marked) {
    waiting_ = true;
  } else if (elevations_) {
    // "LON,LAT,ALT\r\n": the elevation is the last value.
    const std::size_t comma = tuple.rfind(',');
    // The two bytes of the line end are cut off too: in "2,1,35\r\n" the last comma is at 3 and
    // the size is 8, so 2 characters from position 4 give "35".
    if (comma != std::string_view::npos && tuple.size() >= comma + 3)
      carried_.assign(tuple.substr(comma + 1, tuple.size() - comma - 3));
    // Kept just when earlier vertices of the trip wait for an elevation; later values do not
    // replace it, as it is no longer empty.
    if (waiting_ && trip_first_.empty()) trip_first_ = carried_;
    trip_elevated_ = true;
  }
  // Straight into the waiting text: a record's head and tuple are written
  // there with no string of their own.
  put_head(vertices_.text, VertexHead{p.positioned ? p.lat : no_value, p.positioned ? p.lon : no_value,
                                      tracker_.colour_value(), static_cast<std::uint32_t>(tuple.size())});
  // The head is already in the text and put measures the block after adding the tuple, so both
  // spill in the same write. The head's size is that of the tuple after filling.
  return put(vertices_, tuple);
}

bool TripWriter::finish(TextWriter& out) {
  // carried_ outlasts the trips, so this asks about the whole path and not just the last trip.
  report_.path_without_elevations = elevations_ && carried_.empty();
  if (tracker_.trip() > 0) return write_trip(tracker_.facts(), tracker_.first_colour_value(), tracker_.trip(), out);
  // Placemarks with no path to go with them stand on their own.
  return copy_out(points_aside_, out);
}

bool TripWriter::copy_out(Aside& aside, TextWriter& out) {
  if (aside.file) {
    // The file holds the older part and the text the newest, so the tail is added to the file
    // before the copy to keep the order.
    if (!aside.text.empty() && !aside.file->write(aside.text.data(), aside.text.size())) {
      failure_ = aside.file->failure();
      return false;
    }
    aside.text.clear();
    if (!out.append(*aside.file)) return false;
    aside.file.reset();
  } else {
    out.write(aside.text);
    aside.text.clear();
  }
  return !out.failed();
}

std::string TripWriter::describe(const TrackFacts& facts, const TripDrawer& drawer) const {
  std::string d;
  if (sel_.track.facts) {
    for (const FactLine& line : fact_lines(facts)) {
      if (!d.empty()) d += "<br/>";
      d += line.label;
      d += ": ";
      d += line.value;
    }
  }
  // Colouring by trip has no scale of values, so it gets no legend here.
  if (by_value(drawer.colour_by())) {
    if (!d.empty()) d += "<br/><br/>";
    d += drawer.colour_by() == ColourBy::speed ? "Colours by speed:" : "Colours by elevation:";
    for (const LegendEntry& e : drawer.scale().legend()) {
      d += "<br/><font color=\"";
      d += e.colour->html;
      d += "\">\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88</font> ";  // a bar of full blocks
      d += e.range;
    }
  }
  return d;
}

bool TripWriter::write_trip(const TrackFacts& facts, double first_value, count_t number, TextWriter& out) {
  const std::string name = trip_name(facts.first_time, facts.last_time, sel_.time_zone, number);
  // The drawer comes before the description, which takes its legend from the drawer's scale.
  TripDrawer drawer(sel_.track.colour_by, facts, number, first_value, sel_.track.simplify);
  const std::string description = describe(facts, drawer);
  ++report_.trip_count;
  // trip_count goes on counting past max_trip_facts; just the list of facts stops there, which
  // bounds the report's memory.
  if (sel_.track.facts && report_.trips.size() < max_trip_facts) {
    RunReport::Trip trip;
    trip.name = name;
    for (const FactLine& line : fact_lines(facts)) trip.facts.emplace_back(std::string(line.label), line.value);
    report_.trips.push_back(std::move(trip));
  }
  // Both stay empty, and the runs get no time span, unless the output is KML 2.2 and the trip has
  // a time.
  std::string begin, end;
  if (sel_.kml_form == KmlForm::kml22 && has_value(facts.first_time)) {
    append_utc_second(begin, facts.first_time);
    append_utc_second(end, facts.last_time);
  }
  if (points_) {
    out.write(document_.trip_opening(name, description));
    if (!copy_out(points_aside_, out)) return false;
  }
  if (!draw(drawer, name, description, begin, end, out)) return false;
  if (points_) out.write(document_.trip_closing());
  return !out.failed();
}

bool TripWriter::draw(TripDrawer& drawer, const std::string& name, const std::string& description,
                      std::string_view begin, std::string_view end, TextWriter& out) {
  if (vertices_.file && !vertices_.text.empty()) {
    if (!vertices_.file->write(vertices_.text.data(), vertices_.text.size())) {
      failure_ = vertices_.file->failure();
      return false;
    }
  }
  // Owned here from now on, so the scratch file is released on every return and the next trip
  // starts in memory again.
  std::unique_ptr<ScratchFile> file = std::move(vertices_.file);
  AsideReader reader(vertices_.text, file.get());
  const std::vector<LegendEntry> legend =
      by_value(drawer.colour_by()) ? drawer.scale().legend() : std::vector<LegendEntry>();
  const auto open = [&](int colour, bool first) {
    RunLook look;
    look.name = name;
    // The trip's facts and legend on its first run; each later run says
    // its range.
    look.description = first ? std::string_view(description)
                       : colour >= 0 && static_cast<std::size_t>(colour) < legend.size()
                           ? std::string_view(legend[static_cast<std::size_t>(colour)].range)
                           : std::string_view();
    std::string style;
    if (colour >= 0) {
      // c must refer to the palette's own element, since the style number below is its distance
      // from the start of that palette: the third entry of trip_palette gives "trip-2". A copy
      // would break this.
      const PaletteColour& c = drawer.colour_by() == ColourBy::trip ? trip_palette[static_cast<std::size_t>(colour)]
                                                                    : drawer.scale().colour(colour);
      look.colour = c.kml;
      const bool trip = drawer.colour_by() == ColourBy::trip;
      const std::size_t index = static_cast<std::size_t>(&c - (trip ? trip_palette.data() : ordered_palette.data()));
      style = (trip ? "trip-" : "colour-") + std::to_string(index);
      look.style = style;
    }
    look.begin = begin;
    look.end = end;
    // One setting for the whole trip: a single vertex with an elevation is enough to set it for
    // all its runs.
    look.absolute = trip_elevated_;
    out.write(document_.run_opening(look));
  };
  count_t vertices = 0;
  bool first_run = true;
  for (;;) {
    if (!reader.want(head_size)) {
      failure_ = file ? file->failure() : FileFailure{};
      return false;
    }
    if (reader.left() < head_size) break;
    const VertexHead h = get_head(reader.data());
    // Head and tuple are asked for together, and the view of the tuple is taken afterwards,
    // because this call may move the text. h is a copy and stays valid.
    if (!reader.want(head_size + h.size)) {
      failure_ = file ? file->failure() : FileFailure{};
      return false;
    }
    std::string_view tuple(reader.data() + head_size, h.size);
    // The mark is still there just in vertices stored before the path's first elevation; they take
    // the trip's first one now. waiting_ spares other trips the search.
    if (waiting_ && tuple.find(elevation_mark) != std::string_view::npos) {
      filled_.clear();
      KmlDocument::fill_elevations(tuple, trip_first_, filled_);
      tuple = filled_;
    }
    const DrawStep s = drawer.next(h.lat, h.lon, h.value);
    if (s.first) {
      open(s.colour, true);
      first_run = false;
      out.write(tuple);
    } else {
      // Output runs one vertex behind, so the drawer can decide on a vertex once it has seen the
      // next.
      if (s.write_previous) out.write(previous_);
      if (s.new_run) {
        out.write(document_.run_closing());
        open(s.colour, first_run);
        // The vertex before the change also opens the new run, so that the two runs meet without a
        // gap.
        out.write(previous_);
      }
    }
    // A copy, since tuple points into the reader's text or filled_, which the next round may
    // overwrite.
    previous_.assign(tuple);
    reader.skip(head_size + h.size);
    ++vertices;
  }
  // The last vertex is still held back here. A lone vertex was already written by the first step
  // and must not appear twice.
  if (vertices > 1) out.write(previous_);
  if (vertices > 0) out.write(document_.run_closing());
  // Trip state ends here, but carried_ stays: the next trip's marked vertices take the last
  // elevation of the path.
  trip_first_.clear();
  waiting_ = trip_elevated_ = false;
  vertices_.text.clear();
  // clear() keeps the capacity, so a buffer that grew beyond 4 MiB is given back.
  if (vertices_.text.capacity() > 4 * aside_block) std::string().swap(vertices_.text);
  return !out.failed();
}

}  // namespace gridpin
