// Convert: the selections it builds, the run on its worker thread, and the
// boxes after it.

#include "model_fixture.h"

#include "gridpin/colour.h"
#include "gridpin/header.h"
#include "gridpin/paths.h"
#include "gridpin/run.h"
#include "gridpin/settings.h"
#include "gridpin/typed_path.h"
#include "gridpin/window_texts.h"
#include "test_files.h"

namespace gridpin::test {
namespace {

// Drives the window model through whole conversions with dialogs, view and file system faked in
// memory, and checks the boxes shown and the files left behind. A test places an input, browses to
// it, changes some choices and calls Command1_Click, which returns once the run on its worker
// thread is over. Answers to dialogs are queued beforehand and taken in order as boxes come up.
// Where the output itself matters, engine_kml runs the engine directly on the same input and
// settings, so no expected KML is stored. Runs that must be caught halfway use GatedWindow, whose
// gate holds back the reading until the test opens it.
constexpr const char* test_settings =
    "HDOP_MAX=5\n"
    "POI_INTERVAL=2\n"
    "ICON_URL=http://maps.example.org/kml\n";

// What the engine writes for `path` with the selections a freshly chosen
// file gets, changed by `adjust`.
std::string engine_kml(Window& w, const std::string& path, const std::function<void(Selections&)>& adjust = {}) {
  // Settings come from the window's own file system, so the engine works under the same setup text
  // as the window under test.
  const Settings settings = read_settings(w.files, settings_file);
  const HeaderLoad load = load_header(w.files, path, settings);
  Selections sel = default_selections(load.info, settings, path);
  sel.line_color = normalise_colour(sel.line_color);
  // The separate folder keeps this run from overwriting the output that the window wrote beside
  // the input.
  sel.output_path = "/engine/out.kml";
  // Runs last, so that a caller can replace anything set above, the output path included.
  if (adjust) adjust(sel);
  const RunReport report = run_conversion(w.files, load.info, settings, sel);
  // A failed run comes back as text that no KML equals, so the caller's comparison fails and
  // prints the engine's reason.
  if (!report.finished()) return "engine: " + report.message;
  const std::string kml = w.file("/engine/out.kml");
  // Removed again so that the window's files stay as they were. With an output path changed by
  // `adjust` nothing lies here: the text returned is then "(no file)", and the caller must read
  // its own path.
  w.files.files.erase("/engine/out.kml");
  return kml;
}

// A log large enough for several progress reports: a fixture's header and
// its first record, repeated to 3 MiB.
std::string big_log(const std::string& name) {
  // The whole fixture stays at the front, faulty lines included; the copies of its first record
  // follow after it.
  std::string log = fixture(name);
  const std::size_t first = log.find('\n') + 1;
  // The record is cut with its line end, so that copies can be joined without a separator. For
  // "AB\ncd\n", first is 3 and the next line end is at 5, so 5 + 1 - 3 = 3 characters give "cd\n".
  const std::string record = log.substr(first, log.find('\n', first) + 1 - first);
  while (log.size() < (3u << 20)) log += record;
  return log;
}

// Every case converts twice over one set of files, once through the window's handlers and once
// through the engine with the same choices set by hand. An empty function in `user` or `same`
// stands for the defaults.
TEST(Convert, WritesWhatTheEngineWrites) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(WindowModel&, FakeDialogs&)> user;
    std::function<void(Selections&)> same;  // the same choices, given to the engine
  };
  // A new case needs both sides: what the user does in `user`, and the Selections that should
  // follow from it in `same`. If one side is missing, the comparison fails.
  const Case cases[] = {
      {"points as chosen", "places.csv", {}, {}},
      {"logger points, a field left out", "track.csv", [](WindowModel& m, FakeDialogs&) { m.set_described(9, false); },
       [](Selections& s) { s.FIELDS[9] = false; }},
      {"path on the ground, wide, green", "track.csv",
       [](WindowModel& m, FakeDialogs& d) {
         m.type_line_Click();
         m.set_opt_tess(true);
         m.select(Box::LINE_WID, 4);
         m.LINE_WID_Click();
         // The answer has to be in place before the drop-down handler runs, since the handler asks
         // for the colour within the call.
         d.colour_answer = 0x00FF00;
         m.LINE_COL_DropDown();
       },
       [](Selections& s) {
         s.type = OutputType::line, s.opt_tess = true, s.line_width = 4;
         s.line_color = GetGoogleColour(0x00FF00);
       }},
      {"both, no elevation, description inverted", "track.csv",
       [](WindowModel& m, FakeDialogs&) {
         m.type_both_Click();
         m.select(Box::LINE_WID, 0);
         m.LINE_WID_Click();
         // -1 is a box with no row chosen, and the engine takes the same -1 as no elevation
         // column.
         m.select(Box::ELEV_COL, -1);
         m.set_described(0, false);
         m.set_described(1, false);
         // Button 2 inverts the whole list. All 12 fields start described, 0 and 1 were just taken
         // out, so after the inversion 0 and 1 are the ones left in, which is what the engine side
         // sets.
         m.FIELDS_MouseUp(2);
       },
       [](Selections& s) {
         s.type = OutputType::both, s.line_width = 0, s.ELEV_COL = -1;
         s.FIELDS.assign(12, false);
         s.FIELDS[0] = s.FIELDS[1] = true;
       }},
      {"icons from a field, feet", "peaks.csv", {}, {}},
      {"trips coloured by speed, with their facts", "track.csv",
       [](WindowModel& m, FakeDialogs&) {
         m.type_both_Click();
         TrackChoices t;
         t.split_gap = 1800;
         t.colour_by = ColourBy::speed;
         t.facts = true;
         // The track choices are handed over as one value, so fields not set here keep the
         // defaults of TrackChoices, as they do on the engine side.
         m.set_track(t);
       },
       [](Selections& s) {
         s.type = OutputType::both;
         s.track.split_gap = 1800, s.track.colour_by = ColourBy::speed, s.track.facts = true;
       }},
      {"icon picked through <Browse>", "places.csv",
       [](WindowModel& m, FakeDialogs& d) {
         m.type_both_Click();
         d.file_answers.push_back("/opt/google/paddle/ylw-stars.png");
         // places.csv has four fields, rows 0 to 3, so row 4 is the <Browse> entry behind them.
         // Choosing it takes the queued file answer.
         m.select(Box::ICON_COL, 4);
         m.ICON_COL_Click();
       },
       [](Selections& s) {
         s.type = OutputType::both;
         // The picked image is kept in two forms, the bare file name and the full path. Both must
         // be set here to match what the window stores.
         s.ICON_COL_browse = true, s.global_paddle = "ylw-stars.png";
         s.icon_file = "/opt/google/paddle/ylw-stars.png";
       }},
      {"columns chosen by hand, same name twice", "dupes.csv",
       [](WindowModel& m, FakeDialogs&) {
         m.select(Box::LAT_COL, 1);
         m.select(Box::LON_COL, 0);
         m.select(Box::NAME_COL, 2);
       },
       [](Selections& s) { s.LAT_COL = 1, s.LON_COL = 0, s.NAME_COL = 2; }},
#ifndef _WIN32  // the Windows build makes no KMZ archives
      {"KML 2.2 in a KMZ", "track.csv",
       [](WindowModel& m, FakeDialogs&) {
         m.type_both_Click();
         m.set_kml_form(KmlForm::kml22);
         m.set_kmz(true);
       },
       [](Selections& s) { s.type = OutputType::both, s.kml_form = KmlForm::kml22, s.kmz = true; }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(test_settings);
    const std::string path = w.place(c.file);
    w.browse(path);
    if (c.user) c.user(*w, w.dialogs);
    // Asked for after the user's choices, because they decide the path: with KMZ chosen the name
    // ends in .kmz instead of .kml.
    const std::string output = run_output_path(w->selections());
    // A file already there shows that a successful run replaces it. Without it, a run that wrote
    // nothing would be harder to tell from one that wrote elsewhere.
    w.files.files[output] = "an earlier output";
    w->Command1_Click();

    const std::string kml = w.file(output);
    bool kmz = false;
    // The wrapper notes whether the case chose KMZ and moves the engine's output to a matching
    // name. engine_kml reads out.kml, so for an archive its result is of no use and is replaced
    // from out.kmz below.
    std::string same = engine_kml(w, path, [&](Selections& s) {
      if (c.same) c.same(s);
      kmz = s.kmz;
      if (kmz) s.output_path = "/engine/out.kmz";
    });
    if (kmz) same = w.file("/engine/out.kmz");
    // The comparison covers the full contents, so for the KMZ case the two archives must agree
    // byte for byte.
    EXPECT_EQ(kml, same);
    EXPECT_NE(kml, "an earlier output");
    // Must stop the test here: back() on an empty vector is undefined.
    ASSERT_FALSE(w.dialogs.messages.empty());
    // The last box is taken, not the first, because track.csv has a faulty line and its problem
    // list comes up before the finished box.
    const Message& finished = w.dialogs.messages.back();
    EXPECT_EQ(finished.text.substr(0, 9), "Finished!");
    EXPECT_EQ(finished.title, "gridpin");
    EXPECT_EQ(finished.icon, Dialogs::Icon::information);
    EXPECT_EQ(finished.buttons, (std::vector<std::string>{"Open folder", "Open", "OK"}));
    // The view was asked to wait once, for the one run.
    EXPECT_EQ(w.view.waits, 1);
  }
}

TEST(Convert, RefusedAndFailed) {
  struct Case {
    const char* name;
    std::function<void(Window&)> before;  // after the file is chosen
    const char* message;  // null: the engine's own for the same choices
    const char* title;
    Dialogs::Icon icon;
  };
  // The first two refusals come as a plain box without title or icon; two blanks in the path box
  // count as empty. The last two cases get as far as the run and fail there, one on reading and
  // one after 300 bytes of output.
  const Case cases[] = {
      {"no file chosen", [](Window& w) { w->edit_path(std::string(prompt_text)); }, "Please select a CSV file", "",
       Dialogs::Icon::none},
      {"nothing in the path box", [](Window& w) { w->edit_path("  "); }, "Please select a CSV file", "",
       Dialogs::Icon::none},
      {"no latitude", [](Window& w) { w->select(Box::LAT_COL, -1); },
       "Please select the latitude and longitude fields before converting.", "gridpin", Dialogs::Icon::warning},
      {"input gone", [](Window& w) { w.files.files.erase("/logs/track.csv"); }, nullptr, "gridpin",
       Dialogs::Icon::warning},
      {"disk full", [](Window& w) { w.files.fail_after_bytes = 300; }, nullptr, "gridpin", Dialogs::Icon::warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(test_settings);
    w.browse(w.place("track.csv"));
    w.files.files["/logs/track.kml"] = "an earlier output";
    c.before(w);
    // Counted after `before`, since one case erases the input and would otherwise seem to have
    // lost a file in the run.
    const std::size_t files_before = w.files.files.size();
    // Taken before Convert, so that the engine below gets exactly the choices the window started
    // with.
    const Selections sel = w->selections();
    w->Command1_Click();

    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    const Message& m = w.dialogs.messages[0];
    if (c.message) {
      EXPECT_EQ(m.text, c.message);
    } else {
      // The cause of the failure still holds, the input being gone or the byte limit set, so a
      // direct run fails in the same way and supplies the expected text. The header is the one the
      // window read earlier, as the file may no longer exist.
      const RunReport report = run_conversion(w.files, w->header(), w->settings(), sel);
      EXPECT_FALSE(report.finished());
      EXPECT_EQ(m.text, report.message);
    }
    EXPECT_EQ(m.title, c.title);
    EXPECT_EQ(m.icon, c.icon);
    // An unchanged count means that a failed run leaves no half-written or temporary file, and the
    // next check that the earlier output survived it.
    EXPECT_EQ(w.files.files.size(), files_before);
    EXPECT_EQ(w.file("/logs/track.kml"), "an earlier output");
  }
}

TEST(Convert, TypedPathIsReadFirst) {
  Window w(test_settings);
  const std::string path = w.place("places.csv");
  // track.csv is the file actually read, so the window holds its 12 fields when the other path is
  // typed. Converting at once would apply those columns to places.csv.
  w.browse(w.place("track.csv"));
  w->edit_path(path);
  w->Command1_Click();
  // The first press reads the typed file's header and stops there: its four fields are shown, one
  // box explains it, and no output exists yet.
  EXPECT_EQ(w->fields(), (std::vector<std::string>{"LAT", "LONG", "NAME", "TIME"}));
  ASSERT_EQ(w.dialogs.messages.size(), 1u);
  EXPECT_EQ(w.dialogs.messages[0].text,
            "The fields of places.csv have been read. Check the Latitude, Longitude and other fields, then press "
            "Convert again.");
  EXPECT_EQ(w.dialogs.messages[0].icon, Dialogs::Icon::information);
  EXPECT_EQ(w.file("/logs/places.kml"), "(no file)");
  // The path now matches the header that was read, so the second press converts.
  w->Command1_Click();
  EXPECT_EQ(w.file("/logs/places.kml"), engine_kml(w, path));
}

TEST(Convert, FinishedBoxOpensTheFileOrItsFolder) {
  struct Case {
    const char* name;
    int answer;  // 0 Open folder, 1 Open, 2 OK
    bool desktop_opens;
    // Holds the attempts in order, failed ones too: a document that no program could open is still
    // listed.
    std::vector<std::string> opened;
    const char* after;  // the box after, "": none
  };
  const Case cases[] = {
      {"OK", 2, true, {}, ""},
      {"Open", 1, true, {"/logs/places.kml"}, ""},
      {"Open folder", 0, true, {"/logs"}, ""},
      {"Open, and nothing opens KML", 1, false, {"/logs/places.kml"}, "No program could open /logs/places.kml."},
  };
  // A program that cannot open the file offers its folder instead.
  const Case offers[] = {
      {"Open fails, folder declined", 1, false, {"/logs/places.kml"}, ""},
      {"Open fails, folder opened", 1, true, {"/logs/places.kml", "/logs"}, ""},
  };
  // In these cases `desktop_opens` says whether the user takes the folder in the second box, not
  // whether the desktop works.
  for (const Case& c : offers) {
    SCOPED_TRACE(c.name);
    Window w(test_settings);
    w.browse(w.place("places.csv"));
    // Documents fail to open while folders still can, which is what makes the offer of the folder
    // worthwhile.
    w.dialogs.files_open = false;
    // The first answer is Open. The second box has Open folder as 0 and OK as 1, so true gives {1,
    // 0} and false gives {1, 1}.
    w.dialogs.ask_answers = {1, c.desktop_opens ? 0 : 1};
    w->Command1_Click();
    EXPECT_EQ(w.dialogs.opened, c.opened);
    ASSERT_EQ(w.dialogs.messages.size(), 2u);
    EXPECT_EQ(w.dialogs.messages[1].text,
              showing("No program could open /logs/places.kml. Open its folder instead?", "/logs/places.kml"));
    EXPECT_EQ(w.dialogs.messages[1].buttons, (std::vector<std::string>{"Open folder", "OK"}));
    EXPECT_EQ(w.dialogs.messages[1].icon, Dialogs::Icon::warning);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(test_settings);
    w.browse(w.place("places.csv"));
    w.dialogs.desktop_opens = c.desktop_opens;
    w.dialogs.ask_answers.push_back(c.answer);
    // A failed Open brings up a second box, which needs an answer of its own; 1 is OK there.
    if (!c.desktop_opens) w.dialogs.ask_answers.push_back(1);  // not the folder either
    w->Command1_Click();
    EXPECT_EQ(w.dialogs.messages[0].text,
              showing("Finished!\r\n\r\nProcessed 3 records\r\n\r\nWritten to /logs/places.kml\r\n"
                      "No precision filter: the file has no HDOP field",
                      "/logs/places.kml"));
    EXPECT_EQ(w.dialogs.opened, c.opened);
    // An empty `after` starts with the terminating null, so *c.after is false and the finished box
    // must be the only one.
    ASSERT_EQ(w.dialogs.messages.size(), *c.after ? 2u : 1u);
    if (*c.after) {
      EXPECT_EQ(w.dialogs.messages[1].text,
                showing(std::string(c.after) + " Open its folder instead?", "/logs/places.kml"));
      EXPECT_EQ(w.dialogs.messages[1].icon, Dialogs::Icon::warning);
    }
  }
}

TEST(Convert, ProblemsComeBeforeFinished) {
  Window w(test_settings);
  w.browse(w.place("track.csv"));
  // Both writes a path and points of interest, so the finished text must count the two apart.
  // Seven records of track.csv have a position and the limit of 5 drops one, which leaves the 6
  // points of the path.
  w->type_both_Click();
  w->Command1_Click();
  ASSERT_EQ(w.dialogs.messages.size(), 2u);
  EXPECT_EQ(w.dialogs.messages[0].text,
            "Item count problem on line #6\r\nEach line should have 12 fields, as the header has.");
  EXPECT_EQ(w.dialogs.messages[0].icon, Dialogs::Icon::information);
  EXPECT_EQ(w.dialogs.messages[1].text,
            showing("Finished!\r\n\r\nProcessed 8 records\r\n\r\nWritten to /logs/track.kml\r\n"
                    "2 points of interest, and a path through 6 points\r\n"
                    "1 record left out by the precision filter (HDOP above 5)",
                    "/logs/track.kml"));

  Window nan(test_settings);
  nan.files.files["/logs/bad.csv"] = "lat,lon\r\n1,2\r\nx,2\r\n";
  nan.browse("/logs/bad.csv");
  // Choosing the file raises no box for the bad value; it is reported at Convert.
  EXPECT_TRUE(nan.dialogs.messages.empty());
  nan->Command1_Click();
  ASSERT_EQ(nan.dialogs.messages.size(), 2u);
  EXPECT_EQ(nan.dialogs.messages[0].text,
            "No position on line #3: the latitude \"x\" cannot be read; the record was left out\r\n");
  // 34 characters reach to the end of the second line: 9 for "Finished!", 4 for the two line ends,
  // 19 for the count and 2 for its line end. The left-out record is not among those processed.
  EXPECT_EQ(nan.dialogs.messages[1].text.substr(0, 34), "Finished!\r\n\r\nProcessed 1 records\r\n");
  EXPECT_NE(nan.dialogs.messages[1].text.find("\r\n1 record left out for a latitude or longitude that cannot be read"),
            std::string::npos);

  // What records were written without comes in the same box, after the
  // faulty lines.
  Window notes(test_settings);
  notes.files.files["/logs/heights.csv"] = "lat,lon,alt\r\n1,2,5\r\n1,3,n/a\r\n1,4\r\n";
  notes.browse("/logs/heights.csv");
  notes->type_line_Click();
  notes->Command1_Click();
  ASSERT_EQ(notes.dialogs.messages.size(), 2u);
  EXPECT_EQ(notes.dialogs.messages[0].text,
            "Item count problem on line #4\r\nEach line should have 3 fields, as the header has.\r\n"
            "1 record has no elevation that can be read, first on line #3 (alt \"n/a\"): the path keeps the "
            "elevation before them\r\n");
}

TEST(Convert, SaveAsWhenTheFolderRefuses) {
  struct Case {
    const char* name;
    int answer;  // 0 Save As, 1 OK
    const char* picked;  // in the save dialog, "": cancelled
  };
  const Case cases[] = {{"Save As, picked", 0, "/elsewhere/track.kml"}, {"Save As, cancelled", 0, ""}, {"OK", 1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem memory;
    RefusingFileSystem files(memory, "/locked");
    Window w(test_settings, &files);
    // The window works on `files`, which passes on to `memory`, so the settings have to be copied
    // there. The assignment replaces the whole map and must therefore come before the input is
    // added.
    memory.files = w.files.files;
    memory.files["/locked/track.csv"] = fixture("track.csv");
    w.browse("/locked/track.csv");
    w.dialogs.ask_answers.push_back(c.answer);
    // A cancelled dialog is expressed by queueing no answer at all.
    if (*c.picked) w.dialogs.save_answers.push_back(c.picked);
    w->Command1_Click();

    const Message& m = w.dialogs.messages[0];
    EXPECT_EQ(m.text, "Cannot open /locked/track.kml for writing: Permission denied");
    EXPECT_EQ(m.icon, Dialogs::Icon::warning);
    EXPECT_EQ(m.buttons, (std::vector<std::string>{"Save As\u2026", "OK"}));
    ASSERT_EQ(w.dialogs.save_requests.size(), c.answer == 0 ? 1u : 0u);
    if (c.answer == 0) {
      EXPECT_EQ(w.dialogs.save_requests[0].filter, "Google Earth Files (KML)|*.kml");
      std::string home = home_folder();
      // home_folder may or may not end in a separator, and just one is wanted: "/home/a" and
      // "/home/a/" both give "/home/a/track.kml". The dialog should start in the home folder with
      // the refused output's file name.
      if (home.back() != '/' && home.back() != '\\') home += '/';
      EXPECT_EQ(w.dialogs.save_requests[0].folder, native_path(home + "track.kml"));
    }
    // Then the problem list and the finished box.
    EXPECT_EQ(w.dialogs.messages.size(), *c.picked ? 3u : 1u);
    EXPECT_EQ(memory.files.count("/elsewhere/track.kml"), *c.picked ? 1u : 0u);
    if (*c.picked) {
      EXPECT_NE(w.dialogs.messages.back().text.find("Written to " + native_path("/elsewhere/track.kml")),
                std::string::npos);
      // A second window with an ordinary file system gives engine_kml a place where nothing is
      // refused. The input keeps its path, since the default selections are made from it.
      Window same(test_settings);
      same.files.files["/locked/track.csv"] = fixture("track.csv");
      EXPECT_EQ(memory.files["/elsewhere/track.kml"], engine_kml(same, "/locked/track.csv"));
    }
  }
}

// A file rewritten since its header was read is read again at Convert,
// and nothing is written until the user has checked its fields.
TEST(Convert, AHeaderChangedSinceItWasRead) {
  Window w(test_settings);
  w.files.files["/logs/moved.csv"] = "NAME,LAT,LON\r\nHome,52.1,4.3\r\n";
  w.browse("/logs/moved.csv");
  EXPECT_EQ(w->index(Box::LAT_COL), 1);
  // The same record with its columns moved. The old choice, latitude in column 1, would now read
  // 4.3 as the latitude.
  w.files.files["/logs/moved.csv"] = "LAT,LON,NAME\r\n52.1,4.3,Home\r\n";
  w->Command1_Click();
  EXPECT_EQ(w.file("/logs/moved.kml"), "(no file)");
  EXPECT_EQ(w->fields(), (std::vector<std::string>{"LAT", "LON", "NAME"}));
  EXPECT_EQ(w->index(Box::LAT_COL), 0);
  ASSERT_EQ(w.dialogs.messages.size(), 1u);
  EXPECT_EQ(w.dialogs.messages[0].text,
            "The header line of moved.csv has changed since it was read, so its fields have been read again. Check "
            "the Latitude, Longitude and other fields, then press Convert again.");
  w->Command1_Click();
  // KML puts the longitude first, so 4.3,52.1 shows that the second press used the new columns.
  EXPECT_NE(w.file("/logs/moved.kml").find("<coordinates>4.3,52.1</coordinates>"), std::string::npos);
  // Records added below the same header change nothing of the columns.
  w.files.files["/logs/moved.csv"] += "52.2,4.4,Work\r\n";
  // Only the header line is compared, so this press converts straight away. The three boxes are
  // the notice from the first press and a finished box for each of the two runs.
  w->Command1_Click();
  EXPECT_EQ(w.dialogs.messages.size(), 3u);
  EXPECT_NE(w.file("/logs/moved.kml").find("Work"), std::string::npos);
}

// A finished run that wrote nothing says so, and why, with a warning.
TEST(Convert, NothingWrittenIsNoSuccess) {
  struct Case {
    const char* name;
    const char* csv;
    // All boxes in order. The first case has two, because its faulty lines are listed before the
    // verdict; the others have nothing to list.
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"every line has a wrong field count",
       "LAT,LON\r\n1\r\n2,3,4\r\n",
       {"Item count problem on line #2\r\nItem count problem on line #3\r\nEach line should have 2 fields, as the "
        "header has.",
        "Nothing was converted: every line has a wrong number of fields (each should have 2 fields, as the header "
        "has).\r\n\r\n" +
            native_path("/logs/x.kml") + " holds a document with no placemarks and no path."}},
      {"the precision filter left every record out",
       "LAT,LON,HDOP\r\n1,2,30\r\n3,4,40\r\n",
       {"Nothing was converted: the precision filter left out every record (HDOP above 5).\r\n\r\n" +
        native_path("/logs/x.kml") + " holds a document with no placemarks and no path."}},
      {"no records",
       "LAT,LON\r\n",
       {"Nothing was converted: the file has no records below its header line.\r\n\r\n" + native_path("/logs/x.kml") +
        " holds a document with no placemarks and no path."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(test_settings);
    w.files.files["/logs/x.csv"] = c.csv;
    w.browse("/logs/x.csv");
    w->Command1_Click();
    // Comparing the full list also catches a box too many, such as a finished box beside the
    // warning.
    EXPECT_EQ(w.dialogs.texts(), c.boxes);
    EXPECT_EQ(w.dialogs.messages.back().icon, Dialogs::Icon::warning);
  }
}

// A picked image travels only inside a KMZ archive: a plain document
// would point nowhere, so Convert offers to write an archive instead.
TEST(Convert, APickedIconOffersAKmz) {
  struct Case {
    const char* name;
    // Settings differ by case here, because an ICON_URL gives icons an address and makes the
    // question needless.
    const char* settings;
    std::function<void(WindowModel&)> choose;
    int answer;  // -1: not asked; 0 Write KMZ, 1 Write KML
    const char* written;
  };
  // Row 4 is again <Browse>, after the four fields of places.csv.
  const auto pick_icon = [](WindowModel& m) { m.pick(Box::ICON_COL, 4); };
  const Case cases[] = {
      {"asked, KML written", "", pick_icon, 1, "/logs/places.kml"},
#ifndef _WIN32
      {"asked, KMZ written", "", pick_icon, 0, "/logs/places.kmz"},
      {"a KMZ already", "",
       [&](WindowModel& m) {
         pick_icon(m);
         m.set_kmz(true);
       },
       -1, "/logs/places.kmz"},
#endif
      {"an icon address before it", "ICON_URL=http://maps.example.org/kml\n", pick_icon, -1, "/logs/places.kml"},
      {"no icon picked", "", [](WindowModel&) {}, -1, "/logs/places.kml"},
      {"a path has no icons", "",
       [&](WindowModel& m) {
         pick_icon(m);
         m.type_line_Click();
       },
       -1, "/logs/places.kml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(c.settings);
    w.browse(w.place("places.csv"));
    w.files.files["/icons/ylw-stars.png"] = "PNG";
    // Queued in every case, and simply left over where no icon is picked.
    w.dialogs.file_answers.push_back("/icons/ylw-stars.png");
    c.choose(*w);
    if (c.answer >= 0) w.dialogs.ask_answers.push_back(c.answer);
    w->Command1_Click();
    const bool asked = c.answer >= 0;
    ASSERT_EQ(w.dialogs.messages.size(), asked ? 2u : 1u);
    if (asked) {
      EXPECT_EQ(w.dialogs.messages[0].text,
                "The picked icon ylw-stars.png travels only inside a KMZ archive. In a .kml file each point refers to "
                "paddle/ylw-stars.png, which Google Earth finds only where such an image lies beside the "
                "document.\r\n\r\nWrite a KMZ archive with the icon in it instead?");
      EXPECT_EQ(w.dialogs.messages[0].buttons, (std::vector<std::string>{"Write KMZ", "Write KML"}));
    }
    EXPECT_NE(w.file(c.written), "(no file)");
    // Answering Write KMZ also switches the window's own KMZ choice on, and Write KML leaves it
    // off, so the choice must agree with the extension that was written.
    EXPECT_EQ(w->kmz(), std::string(c.written).ends_with(".kmz"));
    EXPECT_EQ(w.dialogs.messages.back().text.substr(0, 9), "Finished!");
  }
}

TEST(Convert, PrecisionLimitAndIntervalFromTheWindow) {
  Window w(test_settings);
  w.browse(w.place("track.csv"));
  EXPECT_EQ(w->hdop_max(), 5);
  EXPECT_EQ(w->hdop_choice(), "Precision limit: HDOP above 5\u2026");
  EXPECT_EQ(w->interval_choice(), "Points of interest (Both): every 2nd record\u2026");
  // Taken in order: 1 for the limit, 3 for the interval, and an empty value for the dialog that is
  // cancelled.
  w.dialogs.number_answers = {1, 3, std::nullopt};
  w->choose_hdop_max();
  w->choose_poi_interval();
  w->choose_poi_interval();  // cancelled: as it was
  ASSERT_EQ(w.dialogs.number_requests.size(), 3u);
  EXPECT_EQ(w.dialogs.number_requests[0].value, 5);
  EXPECT_EQ(w.dialogs.number_requests[0].lowest, 0);
  EXPECT_EQ(w.dialogs.number_requests[1].value, 2);
  EXPECT_EQ(w.dialogs.number_requests[1].lowest, 1);
  EXPECT_EQ(w->hdop_choice(), "Precision limit: HDOP above 1\u2026");
  EXPECT_EQ(w->interval_choice(), "Points of interest (Both): every 3rd record\u2026");
  w->type_both_Click();
  w->Command1_Click();
  // The run took them: records 2, 4 and 7 have an HDOP above 1, and of
  // the rest every third is offered as a point.
  const std::string kml = w.file("/logs/track.kml");
  // In Both the path runs through all records that were kept, so a longitude found nowhere in the
  // document belongs to a record the filter dropped, not to one merely passed over as a point.
  EXPECT_EQ(kml.find("8.542803"), std::string::npos);
  EXPECT_NE(kml.find("8.541694"), std::string::npos);
  const std::string finished = w.dialogs.messages.back().text;
  EXPECT_NE(finished.find("3 records left out by the precision filter (HDOP above 1)"), std::string::npos) << finished;
  // setup.ini stays as it was.
  EXPECT_EQ(w->settings().hdop_max, 5);
}

// The finished box shows the drawing of what was written.
TEST(Convert, TheFinishedBoxDrawsWhatWasWritten) {
  Window w(test_settings);
  w.browse(w.place("track.csv"));
  w->Command1_Click();
  // The fake keeps one drawing per box, so the last one belongs to the finished box.
  ASSERT_EQ(w.dialogs.sketches.size(), w.dialogs.messages.size());
  const TrackSketch& drawn = w.dialogs.sketches.back();
  // Seven records with a position, one above the precision limit.
  EXPECT_EQ(drawn.positions, 6);
  // The window's own drawing shows the file as read, without the precision filter, and so keeps
  // the seventh position.
  EXPECT_EQ(w->sketch().positions, 7);
}

TEST(Convert, KeysAndAbout) {
  Window w;
  // 0 is About gridpin in the keys box, which leads on to the second box.
  w.dialogs.ask_answers.push_back(0);
  w->show_keys();
  ASSERT_EQ(w.dialogs.messages.size(), 2u);
  EXPECT_EQ(w.dialogs.messages[0].text, keys_text());
  EXPECT_EQ(w.dialogs.messages[0].buttons, (std::vector<std::string>{"About gridpin", "OK"}));
  EXPECT_EQ(w.dialogs.messages[1].text, about_text());
  EXPECT_EQ(w.dialogs.messages[1].title, "About gridpin");
}

// A run that is under way: reading waits past its first progress report
// until the test has acted.
struct GatedWindow {
  // The order of the members matters: `gated` refers to `memory` and `gate`, and the window to
  // `gated`. They are built in this order and destroyed in reverse, so the window goes before the
  // files it uses.
  MemoryFileSystem memory;
  Gate gate;
  // 3 << 19 is 1.5 MiB, half of the 3 MiB that big_log makes, so the run is held with part of the
  // file read.
  GatedFileSystem gated{memory, std::size_t{3} << 19, gate};
  Window w{test_settings, &gated};
  std::size_t files_before = 0;

  explicit GatedWindow(const char* fixture_name) {
    memory.files = w.files.files;
    memory.files["/logs/big.csv"] = big_log(fixture_name);
    memory.files["/logs/big.kml"] = "an earlier output";
    w.browse("/logs/big.csv");
    // Counted once input and earlier output are in place, so a run that leaves nothing behind ends
    // at this number.
    files_before = memory.files.size();
  }
  // Opens the gate even when a failed ASSERT leaves a test early. Otherwise a worker still waiting
  // at the gate could keep the test from ending. The body runs before the members are destroyed.
  ~GatedWindow() { gate.open(); }
};

TEST(Convert, CancelKeepsTheEarlierOutput) {
  GatedWindow g("track.csv");
  Window& w = g.w;
  w->type_both_Click();
  int percent = -1;
  bool ignored = false;
  w.view.while_running = [&](BackgroundRun& run) {
    // The view calls this repeatedly during the run. It acts once, after the first progress and
    // before a cancel has been asked for.
    if (run.percent() <= 0 || run.cancel_asked()) return;
    percent = run.percent();
    // The window takes no input while the run reads its choices.
    w->type_point_Click();
    w->browse_csv_Click();
    // The one file request is from the browsing in GatedWindow; a second would mean that the click
    // had got through.
    ignored = w->type() == OutputType::both && w.dialogs.file_requests.size() == 1;
    // Cancel comes before the gate opens. The other way round, the worker might finish before it
    // saw the request.
    run.cancel();
    g.gate.open();
  };
  w->Command1_Click();

  EXPECT_TRUE(ignored);
  EXPECT_GT(percent, 0);
  EXPECT_LT(percent, 100);
  EXPECT_TRUE(w.view.progress_shown);
  ASSERT_EQ(w.dialogs.messages.size(), 1u);
  EXPECT_EQ(w.dialogs.messages[0].text, "Conversion cancelled");
  EXPECT_EQ(w.dialogs.messages[0].icon, Dialogs::Icon::information);
  EXPECT_EQ(g.memory.files["/logs/big.kml"], "an earlier output");
  EXPECT_EQ(g.memory.files.size(), g.files_before);
  EXPECT_FALSE(w->running());
}

TEST(Convert, CloseWhileRunning) {
  struct Case {
    const char* name;
    int answer;  // 0 cancel and close, 1 keep converting
  };
  const Case cases[] = {{"cancel and close", 0}, {"keep converting", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GatedWindow g("places.csv");
    Window& w = g.w;
    w.dialogs.ask_answers.push_back(c.answer);
    bool asked = false, may_close = true;
    w.view.while_running = [&](BackgroundRun& run) {
      // Asks a single time: further calls come while the run goes on, and another request to close
      // would bring up another box.
      if (asked || run.percent() <= 0) return;
      asked = true;
      // False for both answers, as the window may not go while its worker runs. With cancel and
      // close, it closes by itself when the run has ended, which view.closed shows.
      may_close = w->close_requested();
      g.gate.open();
    };
    w->Command1_Click();

    EXPECT_TRUE(asked);
    EXPECT_FALSE(may_close);
    EXPECT_EQ(w.dialogs.messages[0].text, "A conversion is still running. Cancel it and close gridpin?");
    EXPECT_EQ(w.dialogs.messages[0].buttons, (std::vector<std::string>{"Cancel conversion", "Keep converting"}));
    EXPECT_EQ(w.view.closed, c.answer == 0);
    if (c.answer == 0) {
      // The question is the only box: a run cancelled by closing does not also announce that it
      // was cancelled.
      EXPECT_EQ(w.dialogs.messages.size(), 1u);
      EXPECT_EQ(g.memory.files["/logs/big.kml"], "an earlier output");
      EXPECT_EQ(g.memory.files.size(), g.files_before);
    } else {
      ASSERT_EQ(w.dialogs.messages.size(), 2u);
      EXPECT_EQ(w.dialogs.messages[1].text.substr(0, 9), "Finished!");
      // After Keep converting the run must be complete, so the held-up output is compared with an
      // engine run over the same 3 MiB.
      Window same(test_settings);
      same.files.files["/logs/big.csv"] = g.memory.files["/logs/big.csv"];
      EXPECT_EQ(g.memory.files["/logs/big.kml"], engine_kml(same, "/logs/big.csv"));
    }
    // Once the run has ended the window closes at once.
    EXPECT_TRUE(w->close_requested());
  }
}

}  // namespace
}  // namespace gridpin::test
