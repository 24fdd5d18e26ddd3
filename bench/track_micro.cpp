// Micro benchmarks of the track calculations, each over the generated log's
// records read into track points once: what each piece costs a record when
// its option is on (items/s is records/s).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "gridpin/colour_scale.h"
#include "gridpin/geodesy.h"
#include "gridpin/number.h"
#include "gridpin/simplifier.h"
#include "gridpin/speed.h"
#include "gridpin/time_stamp.h"
#include "gridpin/track_facts.h"
#include "gridpin/track_time.h"
#include "gridpin/trip_passes.h"
#include "gridpin/trips.h"
#include "loggen.h"

namespace {

using namespace gridpin;

// Every loop below and per_record's item count use this number, so it must match the size of each
// vector in Track. BM_colour_runs reads points[1], so it cannot go below 2.
constexpr std::size_t records = 100000;

// Splits a generated record at its commas.
std::vector<std::string_view> fields_of(std::string_view line) {
  // The pieces are views into the caller's line and are valid only until that line changes. A
  // generated record ends in a comma, so its 12 commas give 13 fields, the last one empty.
  std::vector<std::string_view> f;
  std::size_t from = 0;
  for (std::size_t at; (at = line.find(',', from)) != std::string_view::npos; from = at + 1)
    f.push_back(line.substr(from, at - from));
  f.push_back(line.substr(from));
  return f;
}

// Parallel vectors: entry i of each belongs to record i.
struct Track {
  std::vector<TrackPoint> points;
  std::vector<GroundPoint> ground;
  std::vector<std::string> speeds;  // the speed fields as written
  std::vector<double> steps;  // metres from the point before
};

const Track& track() {
  // Built on the first call and then shared. Each benchmark calls track() before its timed loop,
  // so generating and parsing the log is not measured.
  static const Track t = [] {
    Track t;
    bench::LogGenerator gen(7);
    std::string line;
    for (std::size_t i = 0; i < records; ++i) {
      line.clear();
      gen.append_record(line);
      const std::vector<std::string_view> f = fields_of(line);
      TrackPoint p;
      // The generator writes coordinates without a sign, so the hemisphere letter supplies it:
      // 12.500000 with S becomes -12.5.
      p.lat = *parse_number(f[5]) * (f[6] == "S" ? -1 : 1);
      p.lon = *parse_number(f[7]) * (f[8] == "W" ? -1 : 1);
      // Heights are written like "123.456 m"; the last two characters are cut off so that only the
      // number is parsed.
      p.elevation = *parse_number(f[9].substr(0, f[9].size() - 2));
      CivilTime c;
      if (read_date(f[2], DateOrder::year_first, c) && read_time_of_day(f[3], c)) p.time = utc_seconds(c, 0);
      // Stored as an owned string, because f points into line, which the next round overwrites.
      t.speeds.emplace_back(f[10]);
      const GroundPoint g = ground_point(p.lat, p.lon);
      // This must come before g is pushed: ground.back() is still the previous record here. The
      // first record has none and gets no_value.
      t.steps.push_back(t.points.empty() ? no_value : geodesic_distance(t.ground.back(), g));
      t.points.push_back(p);
      t.ground.push_back(g);
    }
    return t;
  }();
  return t;
}

// One iteration covers the whole log, so 10 iterations count as 1,000,000 items.
void per_record(benchmark::State& st) { st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * records)); }

// The inverse problem between each record and the next.
void BM_geodesic_distance(benchmark::State& st) {
  const Track& t = track();
  for (auto _ : st) {
    double total = 0;
    // Inner points are passed twice, as the end of one pair and the start of the next;
    // BM_ground_distance carries its ground point over instead.
    for (std::size_t i = 1; i < records; ++i)
      total += geodesic_distance(t.points[i - 1].lat, t.points[i - 1].lon, t.points[i].lat, t.points[i].lon);
    benchmark::DoNotOptimize(total);
  }
  per_record(st);
}
BENCHMARK(BM_geodesic_distance)->Unit(benchmark::kMillisecond);

// What a writer pays a record: its ground point, and the distance from the
// one before.
void BM_ground_distance(benchmark::State& st) {
  const Track& t = track();
  for (auto _ : st) {
    double total = 0;
    GroundPoint last = ground_point(t.points[0].lat, t.points[0].lon);
    for (std::size_t i = 1; i < records; ++i) {
      const GroundPoint g = ground_point(t.points[i].lat, t.points[i].lon);
      total += geodesic_distance(last, g);
      last = g;
    }
    benchmark::DoNotOptimize(total);
  }
  per_record(st);
}
BENCHMARK(BM_ground_distance)->Unit(benchmark::kMillisecond);

void BM_trip_splitter(benchmark::State& st) {
  const Track& t = track();
  SplitRule rule;
  // Generated records are one second and at most about 34 m apart, well inside both gaps. The
  // log's 100,000 seconds are longer than a day, though, so it does cross midnight.
  rule.gap_seconds = 1800;
  rule.by_day = true;
  rule.zone_minutes = 120;
  rule.gap_metres = 1000;
  for (auto _ : st) {
    TripSplitter splitter(rule);
    for (std::size_t i = 0; i < records; ++i) benchmark::DoNotOptimize(splitter.starts_trip(t.points[i], t.steps[i]));
  }
  per_record(st);
}
BENCHMARK(BM_trip_splitter)->Unit(benchmark::kMillisecond);

void BM_read_speed(benchmark::State& st) {
  const Track& t = track();
  for (auto _ : st) {
    double total = 0;
    for (const std::string& s : t.speeds) total += read_speed(s, SpeedUnit::kmh, false);
    benchmark::DoNotOptimize(total);
  }
  per_record(st);
}
BENCHMARK(BM_read_speed)->Unit(benchmark::kMillisecond);

void BM_derived_speed(benchmark::State& st) {
  const Track& t = track();
  for (auto _ : st) {
    DerivedSpeed derived;
    double top = 0;
    for (std::size_t i = 0; i < records; ++i) {
      const double v = derived.next(t.points[i], t.ground[i]);
      if (v > top) top = v;
    }
    benchmark::DoNotOptimize(top);
  }
  per_record(st);
}
BENCHMARK(BM_derived_speed)->Unit(benchmark::kMillisecond);

void BM_facts_meter(benchmark::State& st) {
  const Track& t = track();
  for (auto _ : st) {
    FactsMeter meter;
    // The third argument is the same constant for every record, so no time is spent here on
    // obtaining it.
    for (std::size_t i = 0; i < records; ++i) meter.add(t.points[i], t.steps[i], 1.5);
    benchmark::DoNotOptimize(meter.facts().climb);
  }
  per_record(st);
}
BENCHMARK(BM_facts_meter)->Unit(benchmark::kMillisecond);

void BM_colour_runs(benchmark::State& st) {
  const Track& t = track();
  const ColourScale scale = ColourScale::elevations(0, 2000);
  for (auto _ : st) {
    // The cutter starts from the step of point 1 and the loop begins at that same point. The count
    // starts at 1 for the run already open, and each true from next adds one.
    RunCutter cutter(scale.step_of(t.points[1].elevation));
    std::size_t runs = 1;
    for (std::size_t i = 1; i < records; ++i) runs += cutter.next(scale.step_of(t.points[i].elevation));
    benchmark::DoNotOptimize(runs);
  }
  per_record(st);
}
BENCHMARK(BM_colour_runs)->Unit(benchmark::kMillisecond);

void BM_simplifier(benchmark::State& st) {
  const Track& t = track();
  // Declared outside the loop so that the counter can report it afterwards. Each pass sets it
  // anew, so it holds one pass's count, not a sum over iterations.
  std::size_t kept = 0;
  for (auto _ : st) {
    Simplifier simplifier(static_cast<double>(st.range(0)));
    kept = 2;
    for (const TrackPoint& p : t.points) kept += simplifier.offer(p.lat, p.lon);
    benchmark::DoNotOptimize(kept);
  }
  per_record(st);
  st.counters["kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_simplifier)->ArgName("metres")->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// Both passes over the log as one trip, as a writer runs them with every
// option: split, speeds and facts, then runs by speed and simplification.
void BM_trip_passes(benchmark::State& st) {
  const Track& t = track();
  SplitRule rule;
  rule.gap_seconds = 1800;
  std::vector<double> values(records);
  for (auto _ : st) {
    TripTracker tracker(rule, ColourBy::speed);
    for (std::size_t i = 0; i < records; ++i) {
      // The colour value is read straight after its record is added and kept for the second pass,
      // which draws with it.
      tracker.add(t.points[i]);
      values[i] = tracker.colour_value();
    }
    // The drawer takes the facts and the first colour value of the finished first pass, so the two
    // loops cannot be merged.
    TripDrawer drawer(ColourBy::speed, tracker.facts(), 1, tracker.first_colour_value(), 10);
    std::size_t written = 0;
    for (std::size_t i = 0; i < records; ++i) {
      const DrawStep s = drawer.next(t.points[i].lat, t.points[i].lon, values[i]);
      // Both flags count, so one record can add 0, 1 or 2.
      written += s.write_previous + s.new_run;
    }
    benchmark::DoNotOptimize(written);
  }
  per_record(st);
}
BENCHMARK(BM_trip_passes)->Unit(benchmark::kMillisecond);

}  // namespace
