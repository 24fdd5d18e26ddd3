// Micro benchmarks of the conversion's hot path. Each reports bytes/s of
// input (what a user's log size divides by); the KML writers also count the
// bytes they produce. Output is thrown away (a sink that keeps nothing, a
// chunk emptied as the run empties it), so only the engine's own work is
// measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gridpin/header.h"
#include "gridpin/kml_writer.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/normaliser.h"
#include "gridpin/number.h"
#include "gridpin/record_splitter.h"
#include "gridpin/run.h"
#include "gridpin/state.h"
#include "loggen.h"

namespace {

using namespace gridpin;

constexpr std::uint64_t seed = 7;

std::vector<std::string> generated_lines(std::size_t n) {
  bench::LogGenerator gen(seed);
  std::vector<std::string> lines(n);
  for (std::string& l : lines) gen.append_record(l);
  return lines;
}

// Records as a waypoint export with user-typed names carries them: quoted
// commas, ampersands and angle brackets, each needing the slow path.
std::vector<std::string> quoted_lines(std::size_t n) {
  std::vector<std::string> lines = generated_lines(n);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& l = lines[i];
    std::size_t first = l.find(',');
    l.insert(first + 1, i % 2 ? "\"Caf\xC3\xA9, Bar & Grill\"," : "\"<Home>, sweet\",");
  }
  return lines;
}

std::size_t total_size(const std::vector<std::string>& v) {
  std::size_t n = 0;
  for (const std::string& s : v) n += s.size();
  return n;
}

class NullSink final : public ByteSink {
 public:
  explicit NullSink(std::size_t& written) : written_(written) {}
  bool write(const char*, std::size_t n) override {
    written_ += n;
    return true;
  }
  bool commit() override { return true; }
  void discard() override {}
  FileFailure failure() const override { return {}; }

 private:
  std::size_t& written_;
};

// Reads a text the benchmark keeps alive, without copying it per open, and
// writes into a NullSink: the whole run minus the disk.
class ViewSource final : public ByteSource {
 public:
  explicit ViewSource(std::string_view text) : text_(text) {}
  std::ptrdiff_t read(char* buf, std::size_t n) override {
    std::size_t k = std::min(n, text_.size() - pos_);
    std::memcpy(buf, text_.data() + pos_, k);
    pos_ += k;
    return static_cast<std::ptrdiff_t>(k);
  }
  FileFailure failure() const override { return {}; }
  FileStamp stamp() const override { return FileStamp{0, 0, text_.size(), 0}; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

class ViewFileSystem final : public TextFileSystem {
 public:
  explicit ViewFileSystem(std::string_view text) : text_(text) {}
  Opened<TextReader> OpenTextFile(const std::string&) override {
    Opened<TextReader> r;
    r.file = std::make_unique<TextReader>(std::make_unique<ViewSource>(text_));
    return r;
  }
  Opened<TextWriter> CreateTextFile(const std::string&) override {
    Opened<TextWriter> r;
    r.file = std::make_unique<TextWriter>(std::make_unique<NullSink>(written));
    return r;
  }
  bool same_file(const std::string& a, const std::string& b) override { return a == b; }
  Opened<ScratchFile> CreateScratchFile(const std::string& output) override {
    return scratch_.CreateScratchFile(output);
  }
  std::size_t written = 0;

 private:
  std::string_view text_;
  MemoryFileSystem scratch_;
};

void BM_fix_csv_data(benchmark::State& st, std::vector<std::string> (*make)(std::size_t)) {
  const std::vector<std::string> lines = make(4096);
  const count_t fields = 12;
  std::string out;
  for (auto _ : st) {
    for (const std::string& l : lines) benchmark::DoNotOptimize(fix_csv_data(l, fields, ',', out));
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * total_size(lines)));
}
BENCHMARK_CAPTURE(BM_fix_csv_data, logger, generated_lines);
BENCHMARK_CAPTURE(BM_fix_csv_data, quoted, quoted_lines);

// The lines of `lines` as one chunk of a file.
std::string chunk_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) {
    text += l;
    text += "\r\n";
  }
  return text;
}

// The road a run takes: the lines of a chunk found and split in one scan.
void BM_record_splitter(benchmark::State& st, std::vector<std::string> (*make)(std::size_t)) {
  const std::string text = chunk_of(make(4096));
  const count_t fields = 12;
  RecordSplitter records(fields, ',');
  RecordFields split;
  count_t count = 0;
  for (auto _ : st) {
    records.reset(text);
    while (records.next(count, split) != RecordSplitter::Line::end) benchmark::DoNotOptimize(count);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_record_splitter, logger, generated_lines);
BENCHMARK_CAPTURE(BM_record_splitter, quoted, quoted_lines);

void BM_append_number(benchmark::State& st) {
  // What the writer formats: signed coordinates after a hemisphere letter
  // and whole metres from feet.
  std::vector<double> values;
  const std::string text = chunk_of(generated_lines(4096));
  RecordSplitter records(12, ',');
  records.reset(text);
  RecordFields fields;
  count_t count = 0;
  for (int i = 0; records.next(count, fields) == RecordSplitter::Line::record; ++i) {
    values.push_back(-*parse_number(fields[5]));
    values.push_back(*parse_number(fields[7]));
    values.push_back(static_cast<double>(i * 37 % 9000));
  }
  std::string out;
  std::size_t bytes = 0;
  for (auto _ : st) {
    out.clear();
    for (double v : values) append_number(out, v);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  st.SetItemsProcessed(static_cast<std::int64_t>(st.iterations() * values.size()));
}
BENCHMARK(BM_append_number);

void BM_process_header(benchmark::State& st, std::string_view header) {
  const Settings settings;
  for (auto _ : st) {
    const HeaderInfo info = process_header(header, settings);
    benchmark::DoNotOptimize(info.pos_lat);
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * header.size()));
}
BENCHMARK_CAPTURE(BM_process_header, logger, "INDEX,RCR,DATE,TIME,VALID,LATITUDE,N/S,LONGITUDE,E/W,HEIGHT,SPEED,HDOP");
BENCHMARK_CAPTURE(BM_process_header, mtk,
                  "INDEX,RCR,DATE,TIME,VALID,LATITUDE,N/S,LONGITUDE,E/W,HEIGHT,SPEED,DSTA,PDOP,HDOP,VDOP,"
                  "NSAT (USED/VIEW)");

// The generated log's header line, without its trailing comma.
HeaderInfo generated_header(const Settings& settings) {
  return process_header(bench::LogGenerator::header.substr(0, bench::LogGenerator::header.size() - 1), settings);
}

// A writer into a chunk, set up as a run sets it up for the generated log,
// and the log's records split as a run splits them: only the writer's own
// work is timed.
struct WriterBench {
  explicit WriterBench(OutputType type, KmlForm form = KmlForm::kml20)
      : header(generated_header(settings)), sel(default_selections(header, settings, "in.csv")) {
    sel.type = type;
    sel.kml_form = form;
    kml = std::make_unique<KmlWriter>(header, settings, sel);
    kml->write_into(chunk);
    text = chunk_of(generated_lines(4096));
    input = text.size();
    RecordSplitter splitter(header.header_item_count, header.separator);
    splitter.reset(text);
    RecordFields fields;
    count_t count = 0;
    while (splitter.next(count, fields) == RecordSplitter::Line::record) records.push_back(fields);
  }
  /// Counts the chunk's text as written and empties it, as the run does
  /// once it has joined a chunk; the buffer keeps its capacity.
  void drain() {
    written += chunk.text.size() + chunk.coords.size();
    chunk.clear();
  }
  const Settings settings;
  const HeaderInfo header;
  Selections sel;
  KmlChunk chunk;
  std::size_t written = 0;
  std::unique_ptr<KmlWriter> kml;
  std::string text;
  std::vector<RecordFields> records;
  std::size_t input = 0;
};

void report(benchmark::State& st, const WriterBench& b) {
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * b.input));
  st.counters["out_bytes"] = benchmark::Counter(static_cast<double>(b.written), benchmark::Counter::kIsRate);
}

void BM_process_csv_point(benchmark::State& st, KmlForm form) {
  WriterBench b(OutputType::points, form);
  for (auto _ : st) {
    for (const RecordFields& r : b.records) benchmark::DoNotOptimize(b.kml->process_csv_point(r));
    b.drain();
  }
  report(st, b);
}
BENCHMARK_CAPTURE(BM_process_csv_point, kml20, KmlForm::kml20);
BENCHMARK_CAPTURE(BM_process_csv_point, kml22, KmlForm::kml22);

void BM_process_csv_line(benchmark::State& st, KmlForm form) {
  WriterBench b(OutputType::line, form);
  for (auto _ : st) {
    for (const RecordFields& r : b.records) benchmark::DoNotOptimize(b.kml->process_csv_line(r));
    b.kml->flush_tuples();
    b.drain();
  }
  report(st, b);
}
BENCHMARK_CAPTURE(BM_process_csv_line, kml20, KmlForm::kml20);
BENCHMARK_CAPTURE(BM_process_csv_line, kml22_track, KmlForm::kml22);

// The whole run over 100 000 records held in memory: reader, normaliser,
// writer and the run's loop together, without the disk.
void BM_run_conversion(benchmark::State& st) {
  const auto type = static_cast<OutputType>(st.range(0));
  std::string text(bench::LogGenerator::header);
  text += "\r\n";
  bench::LogGenerator gen(seed);
  for (int i = 0; i < 100000; ++i) {
    gen.append_record(text);
    text += "\r\n";
  }
  ViewFileSystem fs(text);
  const Settings settings;
  const HeaderInfo header = generated_header(settings);
  Selections sel = default_selections(header, settings, "in.csv");
  sel.output_path = "out.kml";
  sel.type = type;
  for (auto _ : st) {
    RunReport r = run_conversion(fs, header, settings, sel);
    if (!r.finished()) st.SkipWithError(r.message.c_str());
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * text.size()));
  st.counters["out_bytes"] = benchmark::Counter(static_cast<double>(fs.written), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_run_conversion)
    ->ArgName("type")
    ->Arg(static_cast<int>(OutputType::points))
    ->Arg(static_cast<int>(OutputType::line))
    ->Arg(static_cast<int>(OutputType::both))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
