// Start-up, choosing the CSV file, the lists it fills, and the output type.

#include "model_fixture.h"

#include <filesystem>

#include "gridpin/disk_file_system.h"
#include "gridpin/header.h"
#include "gridpin/version.h"
#include "gridpin/window_texts.h"

namespace gridpin::test {
namespace {

using Texts = std::vector<std::string>;

TEST(StartUp, FromTheSettings) {
  struct Case {
    const char* name;
    const char* settings;
    position_t width_index;
    const char* width_text;
    std::int16_t line_width;
    const char* colour_text;
    std::int32_t colour;
  };
  // The width list runs from 0 to 10. A width of 11 or -3 selects no entry and leaves the box
  // empty, yet line_width keeps the number. A colour text that is too short gives way to the
  // default FF0000FF. In 80ff0000 the first two digits are the opacity, so the colour on screen is
  // the remaining 0xFF0000.
  const Case cases[] = {
      {"defaults", "", 1, "1", 1, "FF0000FF", 0x0000FF},
      {"widest width", "LINE_WIDTH=10\n", 10, "10", 10, "FF0000FF", 0x0000FF},
      {"width past the list", "LINE_WIDTH=11\n", -1, "", 11, "FF0000FF", 0x0000FF},
      {"negative width", "LINE_WIDTH=-3\n", -1, "", -3, "FF0000FF", 0x0000FF},
      {"colour too short", "LINE_COLOR=abc\n", 1, "1", 1, "FF0000FF", 0x0000FF},
      {"blue", "LINE_COLOR=80ff0000\n", 1, "1", 1, "80FF0000", 0xFF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(c.settings);
    // The prompt is the box's placeholder: the box itself is empty.
    EXPECT_EQ(w->path_text(), "");
    // The version is a string literal macro, joined to the text before it by the compiler.
    EXPECT_EQ(w->caption(), "gridpin v" GRIDPIN_VERSION);
    // Before a file is chosen the column lists are quite empty: even the icon box has no
    // "<Browse>" entry yet.
    for (Box box : column_boxes) {
      EXPECT_EQ(w->entry_count(box), 0);
      EXPECT_EQ(w->index(box), -1);
    }
    EXPECT_TRUE(w->described().empty());
    EXPECT_EQ(w->type(), OutputType::points);
    EXPECT_FALSE(w->opt_tess());
    EXPECT_EQ(entries(*w, Box::LINE_WID), (Texts{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(w->index(Box::LINE_WID), c.width_index);
    EXPECT_EQ(w->text(Box::LINE_WID), c.width_text);
    EXPECT_EQ(w->line_width(), c.line_width);
    // The selections are what a run is given, so they must agree with the window even where the
    // width box shows nothing.
    EXPECT_EQ(w->selections().line_width, c.line_width);
    EXPECT_EQ(w->line_color(), c.colour_text);
    EXPECT_EQ(w->selections().line_color, c.colour_text);
    EXPECT_EQ(w->line_colour_screen(), c.colour);
    // Nothing has been drawn before, so start-up has to ask for every part.
    EXPECT_EQ(w.view.redrawn, part::all);
    EXPECT_TRUE(w.dialogs.messages.empty());
  }
}

TEST(ChoosingAFile, ListsAndPreselection) {
  struct Case {
    const char* file;
    Texts fields;
    std::array<position_t, 5> preselected;  // LAT, LON, ELEV, NAME, ICON
  };
  // Fields are recognised by name in more than one spelling: LONG, LON, Longitude and LONGITUDE
  // all become the longitude. Where a name occurs twice, as NAME in dupes.csv, the last one wins,
  // position 3 and not 2. A header without known names selects nothing.
  const Case cases[] = {
      {"places.csv", {"LAT", "LONG", "NAME", "TIME"}, {0, 1, -1, 2, -1}},
      {"peaks.csv", {"Latitude", "Longitude", "Height", "Icon"}, {0, 1, 2, -1, 3}},
      {"unknown.csv", {"A", "B", "C"}, {-1, -1, -1, -1, -1}},
      {"dupes.csv", {"LAT", "LON", "NAME", "NAME"}, {0, 1, -1, 3, -1}},
      {"track.csv",
       {"INDEX", "RCR", "DATE", "TIME", "LATITUDE", "N/S", "LONGITUDE", "E/W", "HEIGHT", "SPEED", "HDOP", "NAME"},
       {4, 6, 8, 11, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Window w;
    // A file chosen before must leave nothing behind.
    w.browse(w.place("track.csv", "before.csv"));
    w->set_described(0, false);
    w->select(Box::NAME_COL, 2);
    w.view.redrawn = 0;

    const std::string path = w.place(c.file);
    w.browse(path);

    // The first request belongs to the earlier file. The second, element 1, is the one under test.
    ASSERT_EQ(w.dialogs.file_requests.size(), 2u);
    EXPECT_EQ(w.dialogs.file_requests[1].filter, "Comma Separated Value Files (CSV)|*.csv");
    EXPECT_EQ(w.dialogs.file_requests[1].folder, "");
    EXPECT_EQ(w.dialogs.file_requests[1].name, "");
    EXPECT_EQ(w->path_text(), path);
    EXPECT_EQ(w->path_tooltip(), path);
    EXPECT_EQ(w->caption(), std::string(c.file) + " - gridpin v" GRIDPIN_VERSION);
    for (std::size_t i = 0; i < column_boxes.size(); ++i) {
      const Box box = column_boxes[i];
      Texts expected = c.fields;
      // Only the icon box gets an entry that is no field. It comes last, so the position of a
      // field is the same in all five boxes.
      if (box == Box::ICON_COL) expected.push_back("<Browse>");
      EXPECT_EQ(entries(*w, box), expected);
      EXPECT_EQ(w->index(box), c.preselected[i]);
      EXPECT_EQ(w->text(box), c.preselected[i] < 0 ? "" : c.fields[static_cast<std::size_t>(c.preselected[i])]);
    }
    EXPECT_EQ(w->fields(), c.fields);
    // A new file starts with all of its fields in the description, including field 0, which was
    // taken out for the file before.
    EXPECT_EQ(w->described(), std::vector<bool>(c.fields.size(), true));
    // The mask picks out the parts that must be redrawn. Others may be asked for as well without
    // failing the test.
    EXPECT_EQ(w.view.redrawn & (part::path | part::lists | part::boxes | part::fields),
              part::path | part::lists | part::boxes | part::fields);
    // Pre-selecting an icon field named anything but "<Browse>" asks nothing.
    EXPECT_EQ(w.dialogs.file_requests.size(), 2u);
    EXPECT_TRUE(w.dialogs.messages.empty());
  }
}

TEST(ChoosingAFile, CancelledBrowseChangesNothing) {
  Window w;
  const std::string path = w.place("places.csv");
  w.browse(path);
  // These choices differ from what reading the file gives, LAT at 0 and everything described. If a
  // cancel read the file again, they would be reset and the comparisons below would fail.
  w->select(Box::LAT_COL, 3);
  w->set_described(1, false);
  const Selections before = w->selections();
  w.view.redrawn = 0;

  w->browse_csv_Click();  // no answer: cancelled

  EXPECT_EQ(w.dialogs.file_requests.size(), 2u);
  EXPECT_EQ(w->path_text(), path);
  const Selections after = w->selections();
  EXPECT_EQ(after.LAT_COL, before.LAT_COL);
  EXPECT_EQ(after.LON_COL, before.LON_COL);
  EXPECT_EQ(after.NAME_COL, before.NAME_COL);
  EXPECT_EQ(after.FIELDS, before.FIELDS);
  EXPECT_EQ(entries(*w, Box::ICON_COL), (Texts{"LAT", "LONG", "NAME", "TIME", "<Browse>"}));
  // Not even a redraw is asked for, so a cancelled dialog leaves no trace in the window.
  EXPECT_EQ(w.view.redrawn, 0u);
}

TEST(ChoosingAFile, Unreadable) {
  struct Case {
    const char* name;
    const char* file;  // null: missing
  };
  const Case cases[] = {{"missing", nullptr}, {"no header line", "empty.csv"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    // A readable file comes first, so that the lists have something to lose: after a failure they
    // must be empty, not still showing places.csv.
    w.browse(w.place("places.csv"));
    const std::string path = c.file ? w.place(c.file) : "/logs/gone.csv";
    // The expected message comes from load_header itself, given the same files and path. The test
    // thus checks that the window passes the text on, and it need not change with the wording.
    const std::optional<std::string> problem = load_header(w.files, path, Settings()).problem;
    ASSERT_TRUE(problem);

    w.browse(path);

    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.dialogs.messages[0].text, *problem);
    EXPECT_EQ(w.dialogs.messages[0].title, "gridpin");
    EXPECT_EQ(w.dialogs.messages[0].icon, Dialogs::Icon::warning);
    for (Box box : column_boxes) EXPECT_EQ(w->entry_count(box), 0);
    EXPECT_TRUE(w->described().empty());
    EXPECT_EQ(w->header().header_item_count, 0);
    // Convert reads it again, and says so again, rather than converting.
    w->Command1_Click();
    ASSERT_EQ(w.dialogs.messages.size(), 2u);
    EXPECT_EQ(w.dialogs.messages[1].text, *problem);
  }
}

// Lines before the header line, or no header line at all: each window
// says so once, as the file is chosen, and takes the fields it found.
TEST(ChoosingAFile, WhereTheHeaderLineIsIsSaid) {
  struct Case {
    const char* name;
    const char* csv;
    const char* said;
    int lat, lon;
  };
  const Case cases[] = {
      {"a title before the header", "My walk\r\nlat,lon\r\n52.1,4.3\r\n",
       "The header line of /logs/odd.csv is line 2: the line before it was left out.", 0, 1},
      {"no header line", "52.1,4.3,12\r\n52.2,4.4,13\r\n",
       "/logs/odd.csv has no header line: its fields are called Field 1 to Field 3; the latitude is Field 1 and the "
       "longitude Field 2, picked by their values.",
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.files.files["/logs/odd.csv"] = c.csv;
    w.browse("/logs/odd.csv");
    ASSERT_EQ(w.dialogs.messages.size(), 1u);
    EXPECT_EQ(w.dialogs.messages[0].text, c.said);
    // Both are information and not a warning, since the file was read and its fields can be used.
    EXPECT_EQ(w.dialogs.messages[0].icon, Dialogs::Icon::information);
    EXPECT_EQ(w->index(Box::LAT_COL), c.lat);
    EXPECT_EQ(w->index(Box::LON_COL), c.lon);
  }
}

TEST(ChoosingAFile, CoordinatesNotRecognised) {
  Window w;
  // The names Pos A and Pos B say nothing about latitude or longitude, and the header line is a
  // real one, so the window selects no latitude and gives a hint instead.
  w.files.files["/logs/odd.csv"] = "Pos A,Pos B\r\n52.1N,4.3E\r\n";
  const std::string hint = load_header(w.files, "/logs/odd.csv", Settings()).hint;
  ASSERT_FALSE(hint.empty());
  w.browse("/logs/odd.csv");
  ASSERT_EQ(w.dialogs.messages.size(), 1u);
  EXPECT_EQ(w.dialogs.messages[0].text, hint);
  EXPECT_EQ(w.dialogs.messages[0].icon, Dialogs::Icon::information);
  EXPECT_EQ(w->index(Box::LAT_COL), -1);
  // The file is chosen all the same: Convert then asks for the columns.
  w->Command1_Click();
  // Exactly one more message appears, the request for the columns, so the conversion did not go
  // ahead.
  ASSERT_EQ(w.dialogs.messages.size(), 2u);
  EXPECT_EQ(w.dialogs.messages[1].text, "Please select the latitude and longitude fields before converting.");
}

TEST(ChoosingAFile, TypedPath) {
  struct Case {
    const char* name;
    const char* typed;
    std::vector<bool> confirms;  // each a confirm_typed_path(again)
    const char* read;  // the path read, "": none
    int warnings;
  };
  // An argument of true stands for the Return key. Without it, a path that has already been tried
  // is not read again, so gone.csv confirmed twice warns once; with Return the second confirmation
  // reads it again and warns twice. Spaces around a path are dropped. The prompt text and blank
  // text count as no path and give no warning.
  const Case cases[] = {
      {"confirmed", "/logs/places.csv", {false}, "/logs/places.csv", 0},
      {"with spaces around it", "  /logs/places.csv ", {true}, "/logs/places.csv", 0},
      {"confirmed twice, read once", "/logs/gone.csv", {false, false}, "", 1},
      {"Return reads a failed one again", "/logs/gone.csv", {false, true}, "", 2},
      {"the prompt is no path",
       "Press this button to select a CSV file ------------------------------>",
       {true},
       "",
       0},
      {"nothing typed", "   ", {true}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.place("places.csv");
    // The lists hold another file's fields before.
    w.browse(w.place("track.csv"));
    w->edit_path(c.typed);
    for (bool again : c.confirms) w->confirm_typed_path(again);
    // The expected path is empty when nothing is read, so looking at its first character is
    // enough.
    const bool read = *c.read != 0;
    // A file that cannot be read leaves no fields; no path at all leaves
    // the lists as they were.
    const std::size_t fields = read ? 4 : c.warnings > 0 ? 0 : 12;
    EXPECT_EQ(w->fields().size(), fields);
    if (read) {
      EXPECT_EQ(w->path_text(), c.read);
      EXPECT_EQ(w->path_tooltip(), c.read);
      EXPECT_EQ(w->index(Box::LON_COL), 1);
    }
    EXPECT_EQ(w.dialogs.messages.size(), static_cast<std::size_t>(c.warnings));
    for (const Message& m : w.dialogs.messages) EXPECT_EQ(m.icon, Dialogs::Icon::warning);
    // The single request is from choosing track.csv. A typed path is read without opening the
    // dialog.
    EXPECT_EQ(w.dialogs.file_requests.size(), 1u);
    // Confirming a path only reads the file. No output appears next to it until Convert is
    // pressed.
    EXPECT_EQ(w.file("/logs/places.kml"), "(no file)");
  }
}

TEST(ChoosingAFile, RightClickInvertsTheDescription) {
  struct Case {
    const char* name;
    std::vector<bool> before;
    int button;
    std::vector<bool> after;
  };
  // The buttons are numbered 1 for left, 2 for right and 4 for middle. Only 2 inverts the ticks,
  // each on its own: true, false, true, false becomes false, true, false, true.
  const Case cases[] = {
      {"right click", {true, false, true, false}, 2, {false, true, false, true}},
      {"all become none", {true, true, true, true}, 2, {false, false, false, false}},
      {"left click leaves it to the list", {true, false, true, false}, 1, {true, false, true, false}},
      {"middle click", {true, false, true, false}, 4, {true, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.browse(w.place("places.csv"));
    for (std::size_t j = 0; j < c.before.size(); ++j) w->set_described(static_cast<position_t>(j), c.before[j]);
    // Setting the ticks asks for redrawing too, so the record is cleared to leave only what the
    // mouse button causes.
    w.view.redrawn = 0;
    w->FIELDS_MouseUp(c.button);
    EXPECT_EQ(w->described(), c.after);
    EXPECT_EQ(w.view.redrawn, c.button == 2 ? part::fields : 0u);
    EXPECT_EQ(w->selections().FIELDS, c.after);
  }
  // On the empty list it changes nothing.
  Window empty;
  // With no file chosen there are no fields, and the handler must cope with a list of length zero.
  empty->FIELDS_MouseUp(2);
  EXPECT_TRUE(empty->described().empty());
}

TEST(OutputType, EnablesTheControlsThatMatter) {
  struct Case {
    void (WindowModel::*handler)();
    OutputType type;
    bool tess, icon, line;
  };
  // The icon matters where points are written, the follow-ground tick and the line's colour and
  // width where a path is. With both, all of them are enabled.
  const Case cases[] = {
      {&WindowModel::type_point_Click, OutputType::points, false, true, false},
      {&WindowModel::type_line_Click, OutputType::line, true, false, true},
      {&WindowModel::type_both_Click, OutputType::both, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    Window w;
    w.browse(w.place("places.csv"));
    // Each case starts from the line type with the tick set. The points case can then show that
    // the tick outlives being disabled, and the line case that choosing the present type again
    // still redraws.
    w->type_line_Click();
    w->set_opt_tess(true);
    w.view.redrawn = 0;

    ((*w).*c.handler)();

    EXPECT_EQ(w->type(), c.type);
    EXPECT_EQ(w->selections().type, c.type);
    EXPECT_EQ(w.view.redrawn, part::type | part::note);
    EXPECT_EQ(w->enabled(Control::opt_tess), c.tess);
    EXPECT_EQ(w->enabled(Control::ICON_COL), c.icon);
    EXPECT_EQ(w->enabled(Control::Label6), c.icon);
    // The colour and width boxes are enabled and disabled together with their labels.
    for (Control line : {Control::LINE_COL, Control::LINE_WID, Control::Label7, Control::Label8})
      EXPECT_EQ(w->enabled(line), c.line);
    // Disabling keeps the tick.
    EXPECT_TRUE(w->opt_tess());
    EXPECT_TRUE(w->selections().opt_tess);
  }
}

TEST(OutputForm, StartsFromTheSettingsAndSays) {
  struct Case {
    const char* name;
    const char* settings;
    // An empty function means that the settings alone decide. Otherwise it is called on the window
    // after start-up, as a choice of the user would be.
    std::function<void(WindowModel&)> change;
    const char* shown;
    KmlForm form;
    bool kmz;
    const char* time_fields;
  };
  // Time stamps go with KML 2.2 only, so the 2.0 cases never mention them. Turning them off is
  // kept as the time fields "none"; otherwise the text from the settings, such as UTC, is passed
  // on as it is. The shown line adds its parts in a fixed order, for example "KML 2.2, time
  // stamps, KMZ".
  const Case cases[] = {
      {"defaults", "", {}, "Output: KML 2.0", KmlForm::kml20, false, ""},
      {"2.2 from setup.ini", "KML_FORM=2.2\n", {}, "Output: KML 2.2, time stamps", KmlForm::kml22, false, ""},
      {"2.2 picked", "TIME_FIELDS=UTC\n", [](WindowModel& m) { m.set_kml_form(KmlForm::kml22); },
       "Output: KML 2.2, time stamps", KmlForm::kml22, false, "UTC"},
      {"times turned off", "KML_FORM=2.2\n", [](WindowModel& m) { m.set_time_stamps(false); }, "Output: KML 2.2",
       KmlForm::kml22, false, "none"},
      {"no times in setup.ini",
       "KML_FORM=2.2\nTIME_FIELDS=none\n",
       {},
       "Output: KML 2.2",
       KmlForm::kml22,
       false,
       "none"},
      {"kmz from setup.ini",
       "KML_FORM=2.2\nKMZ=1\n",
       {},
       "Output: KML 2.2, time stamps, KMZ",
       KmlForm::kml22,
       true,
       ""},
      {"kmz picked, 2.0", "", [](WindowModel& m) { m.set_kmz(true); }, "Output: KML 2.0, KMZ", KmlForm::kml20, true,
       ""},
      {"trips from setup.ini",
       "SPLIT_GAP=45m\nCOLOUR_BY=speed\nFACTS=1\n",
       {},
       "Output: KML 2.0, trips, colours by speed, facts",
       KmlForm::kml20,
       false,
       ""},
      {"trips picked", "",
       [](WindowModel& m) {
         TrackChoices t;
         t.split_day = true;
         t.colour_by = ColourBy::trip;
         t.simplify = 5;
         m.set_track(t);
       },
       "Output: KML 2.0, trips, a colour a trip, simplified", KmlForm::kml20, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w(c.settings);
    // An empty std::function counts as false, and calling one would throw. Where there is a
    // change, it must redraw the form part and no other.
    if (c.change) {
      w.view.redrawn = 0;
      c.change(*w);
      EXPECT_EQ(w.view.redrawn, part::form);
    }
    EXPECT_EQ(w->output_choice(), c.shown);
    EXPECT_EQ(w->time_stamps_available(), c.form == KmlForm::kml22);
    const Selections s = w->selections();
    EXPECT_EQ(s.kml_form, c.form);
    EXPECT_EQ(s.kmz, c.kmz);
    EXPECT_EQ(s.time_fields, c.time_fields);
    // Whether track choices are expected is read from the case's name, so a case that makes such
    // choices must have a name starting with "trips", and no other case may.
    EXPECT_EQ(s.track.any(), std::string_view(c.name).starts_with("trips"));
  }
}

TEST(ChoosingAFile, ALookAtTheFile) {
  Window w;
  w.browse(w.place("track.csv"));
  EXPECT_NE(w.view.redrawn & part::look, 0u);
  // Seven records with a position; the faulty line is none. Before the
  // conversion no filter leaves any out.
  EXPECT_EQ(w->sketch().positions, 7);
  EXPECT_EQ(w->sketch().points.size(), 7u);
  ASSERT_EQ(w->rows().size(), 7u);
  // A row holds its values in the order of the header: 4 is LATITUDE and 11 is NAME.
  EXPECT_EQ(w->rows()[0][4], "47.376887");
  EXPECT_EQ(w->rows()[0][11], "Start");
  // Another latitude column draws another track: speeds on a line.
  const TrackSketch before = w->sketch();
  // Field 9 is SPEED. Changing the column must work out the sketch again from the new values,
  // which is why its northern limit drops to 4.8.
  w->select(Box::LAT_COL, 9);
  EXPECT_NE(w->sketch().points, before.points);
  EXPECT_DOUBLE_EQ(w->sketch().north, 4.8);
  // A file that cannot be read has nothing to show.
  w.browse("/logs/gone.csv");
  EXPECT_TRUE(w->sketch().empty());
  EXPECT_TRUE(w->rows().empty());
}

// The user's choices come back at the next start, from the preferences,
// never from setup.ini.
TEST(ChoosingAFile, RemembersTheChoices) {
  // The preferences are declared outside the block, so they outlive the first window and are
  // handed to the second. Closing the block ends the first window before the next one starts.
  MemoryPreferences remembered;
  {
    Window first({}, nullptr, &remembered);
    first.browse(first.place("places.csv"));
    first.browse(first.place("track.csv"));
    first->set_kml_form(KmlForm::kml22);
    first->set_kmz(true);
    first->set_time_stamps(false);
    first->type_both_Click();
    // The width and the colour are changed through the same handlers the controls use, so what is
    // remembered is what those handlers store.
    first->select(Box::LINE_WID, 4);
    first->LINE_WID_Click();
    first.dialogs.colour_answer = 0x00FF00;
    first->LINE_COL_DropDown();
  }
  EXPECT_EQ(remembered.values.count("setup.ini"), 0u);

  // The second window gets empty settings. Anything below that differs from the defaults can only
  // have come from the preferences.
  Window again({}, nullptr, &remembered);
  WindowModel& m = *again;
  EXPECT_EQ(m.kml_form(), KmlForm::kml22);
  EXPECT_TRUE(m.kmz());
  EXPECT_FALSE(m.time_stamps());
  EXPECT_EQ(m.type(), OutputType::both);
  EXPECT_TRUE(m.enabled(Control::LINE_WID));
  EXPECT_EQ(m.line_width(), 4);
  EXPECT_EQ(m.text(Box::LINE_WID), "4");
  EXPECT_EQ(m.line_color(), "FF00FF00");
  // The latest file comes first: track.csv was chosen after places.csv.
  EXPECT_EQ(m.recent_files(), (Texts{"/logs/track.csv", "/logs/places.csv"}));
  // The file dialog opens where the last file was.
  m.browse_csv_Click();
  ASSERT_EQ(again.dialogs.file_requests.size(), 1u);
  EXPECT_EQ(again.dialogs.file_requests[0].folder, "/logs");
  // A recent file is chosen again; one that is gone leaves the list.
  again.place("places.csv");
  // Position 1 is places.csv, which moves to the front when chosen. That pushes track.csv to
  // position 1, so the second call with the same number chooses the missing file, gives one
  // message and drops it from the list.
  m.choose_recent(1);
  EXPECT_EQ(m.path_text(), "/logs/places.csv");
  EXPECT_EQ(m.recent_files(), (Texts{"/logs/places.csv", "/logs/track.csv"}));
  m.choose_recent(1);
  EXPECT_EQ(again.dialogs.messages.size(), 1u);
  EXPECT_EQ(m.recent_files(), (Texts{"/logs/places.csv"}));
  // The shortened list is stored as well, so the missing file does not come back at the next
  // start.
  EXPECT_EQ(remembered.values["recent"], "/logs/places.csv");
}

TEST(ChoosingAFile, TheRecentListIsShort) {
  MemoryPreferences remembered;
  Window w({}, nullptr, &remembered);
  WindowModel& m = *w;
  // Twelve different files are chosen, p0 to p11. There must be at least recent_count of them, or
  // the list could not reach its full length below.
  for (int i = 0; i < 12; ++i) {
    const std::string path = w.place("places.csv", "p" + std::to_string(i) + ".csv");
    m.choose_csv(path);
  }
  // p5 is chosen a second time. It goes to the front, p11 moves to second place, and the count of
  // 1 shows that p5 was moved and not entered twice.
  m.choose_csv("/logs/p5.csv");
  ASSERT_EQ(m.recent_files().size(), recent_count);
  EXPECT_EQ(m.recent_files()[0], "/logs/p5.csv");
  EXPECT_EQ(m.recent_files()[1], "/logs/p11.csv");
  EXPECT_EQ(std::count(m.recent_files().begin(), m.recent_files().end(), "/logs/p5.csv"), 1);
}

// Files dropped together, or a folder of them, are converted one after
// another with the same choices where their headers agree.
TEST(ChoosingAFile, SeveralFilesAtOnce) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "gridpin-window-model-batch";
  // A run that stopped at a failed ASSERT never reaches the removal at the end, so what it left
  // behind is cleared first. Stray files would change the batch.
  fs::remove_all(dir);
  fs::create_directories(dir / "logs");
  auto put = [&](const std::string& name, const std::string& text) {
    // Binary mode keeps the line ends of the fixture as they are on Windows too. The stream is a
    // temporary, closed at the end of the statement, so the file is complete before it is read.
    std::ofstream(dir / "logs" / name, std::ios::binary) << text;
  };
  // The files are written out of order, one with its extension in capitals and one that is no CSV
  // file. The batch must still come out as a.CSV, b.csv, c.csv, without notes.txt.
  put("b.csv", fixture("places.csv"));
  put("a.CSV", fixture("places.csv"));
  put("c.csv", fixture("track.csv"));
  put("notes.txt", "not a log");
  // A folder has to be listed, so this test works on the real disk. The file system is declared
  // before the window, which is given a pointer to it, and so is destroyed after it.
  DiskFileSystem disk;
  Window w({}, &disk);
  const std::string folder = (dir / "logs").string();
  w->choose_files({folder});
  const Texts batch = {(dir / "logs" / "a.CSV").string(), (dir / "logs" / "b.csv").string(),
                       (dir / "logs" / "c.csv").string()};
  EXPECT_EQ(w->batch(), batch);
  // The first file of the batch is the one whose fields fill the lists. The others are measured
  // against its header line.
  EXPECT_EQ(w->path_text(), batch[0]);
  ASSERT_EQ(w.dialogs.messages.size(), 1u);
  EXPECT_EQ(w.dialogs.messages[0].text,
            "3 files: the fields of a.CSV have been read. Check them, then press Convert to convert each file whose "
            "header line is the same, with the same choices.");
  // a.CSV and b.csv are copies of places.csv, so their header lines agree and both are converted.
  // c.csv comes from track.csv and is left out, with the reason in the message. That one file
  // makes the icon a warning.
  w->Command1_Click();
  ASSERT_EQ(w.dialogs.messages.size(), 2u);
  EXPECT_EQ(w.dialogs.messages[1].text, "Converted 2 of 3 files:\r\n\r\na.CSV: 3 records written to " +
                                            native_path((dir / "logs" / "a.kml").string()) +
                                            "\r\nb.csv: 3 records written to " +
                                            native_path((dir / "logs" / "b.kml").string()) +
                                            "\r\nc.csv: left out, its header line is not the one of a.CSV");
  EXPECT_EQ(w.dialogs.messages[1].icon, Dialogs::Icon::warning);
  EXPECT_TRUE(fs::exists(dir / "logs" / "a.kml") && fs::exists(dir / "logs" / "b.kml"));
  EXPECT_FALSE(fs::exists(dir / "logs" / "c.kml"));
  EXPECT_EQ(w.view.waits, 2);
  // One file chosen ends the batch.
  w.browse((dir / "logs" / "c.csv").string());
  EXPECT_TRUE(w->batch().empty());
  // Two files dropped, a folder with no CSV file.
  w->choose_files({(dir / "logs" / "b.csv").string(), (dir / "logs" / "a.CSV").string()});
  EXPECT_EQ(w->batch(), (Texts{(dir / "logs" / "b.csv").string(), (dir / "logs" / "a.CSV").string()}));
  fs::create_directories(dir / "empty");
  w->choose_files({(dir / "empty").string()});
  EXPECT_EQ(w.dialogs.messages.back().text, "There is no CSV file in " + native_path((dir / "empty").string()) + ".");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace gridpin::test
