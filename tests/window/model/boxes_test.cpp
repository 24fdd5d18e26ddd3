// The boxes: what is typed settles into a choice, the icon list's
// "<Browse>" entry, the line's colour and width.

#include "model_fixture.h"

#include "gridpin/window_texts.h"

namespace gridpin::test {
namespace {

// What a box shows is what is converted, whether typed over, emptied or
// picked.
TEST(Boxes, SettleAsTyped) {
  // For the column boxes index is the position of the field in the header line, or -1 for none.
  // For the width box it equals the width itself, because that list starts at "0".
  struct Case {
    const char* name;
    Box box;
    const char* typed;  // null: picked (`pick`) instead
    position_t pick;
    const char* shown;
    position_t index;  // what the run is given
    std::int16_t width;  // the line's width then
  };
  // In track.csv LATITUDE is field 4, SPEED 9 and NAME 11, and LATITUDE and NAME are chosen as
  // soon as the file is read. A text that names no field, "foo" or "NAM", therefore ends on the
  // choice already made, while an emptied column box ends on none, -1. The width box has no such
  // empty state: "25", "x" and "" end at 1, the width the window starts with.
  const Case cases[] = {
      {"latitude: no such field", Box::LAT_COL, "foo", 0, "LATITUDE", 4, 1},
      {"latitude: another field in lower case", Box::LAT_COL, "speed", 0, "SPEED", 9, 1},
      {"latitude: the same field in other letters", Box::LAT_COL, "Latitude", 0, "LATITUDE", 4, 1},
      {"longitude: picked", Box::LON_COL, nullptr, 9, "SPEED", 9, 1},
      {"elevation: emptied", Box::ELEV_COL, "", 0, "", -1, 1},
      {"name: emptied", Box::NAME_COL, "", 0, "", -1, 1},
      {"name: no such field", Box::NAME_COL, "NAM", 0, "NAME", 11, 1},
      {"name: picked none", Box::NAME_COL, nullptr, -1, "", -1, 1},
      {"icon: typed", Box::ICON_COL, "NAME", 0, "NAME", 11, 1},
      {"width: typed", Box::LINE_WID, "7", 0, "7", 7, 7},
      {"width: picked", Box::LINE_WID, nullptr, 10, "10", 10, 10},
      {"width: past the list", Box::LINE_WID, "25", 0, "1", 1, 1},
      {"width: letters", Box::LINE_WID, "x", 0, "1", 1, 1},
      {"width: emptied", Box::LINE_WID, "", 0, "1", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.browse(w.place("track.csv"));
    // Both points and a line are written, so the icon column and the line's width both matter to
    // the run.
    w->type_both_Click();
    if (c.typed) {
      w->edit(c.box, c.typed);
      w->settle(c.box);
    } else {
      w->select(c.box, c.pick);
      // Selecting an entry and clicking it are separate steps here: the click handler is what a
      // chosen width goes through before line_width() is compared.
      if (c.box == Box::LINE_WID) w->LINE_WID_Click();
    }
    EXPECT_EQ(w->text(c.box), c.shown);
    EXPECT_EQ(w->index(c.box), c.index);
    EXPECT_EQ(w->line_width(), c.width);
    // Convert settles every box again, and changes nothing more.
    w->Command1_Click();
    EXPECT_EQ(w->text(c.box), c.shown);
    const Selections s = w->selections();
    // The array is indexed by the Box value, so its order must be that of the enumerators. A box
    // inserted in between or moved needs the same change here.
    const position_t given[] = {s.LAT_COL, s.LON_COL, s.ELEV_COL, s.NAME_COL, s.ICON_COL, s.line_width};
    EXPECT_EQ(given[static_cast<std::size_t>(c.box)], c.index);
    // "Finished!" is nine characters long. Only that start is compared, so the rest of the message
    // may vary with the choices of the case.
    EXPECT_EQ(w.dialogs.messages.back().text.substr(0, 9), "Finished!");
  }
}

// The typed names differ from the header's in letter case only, and in letters outside ASCII. A
// comparison that folds just A to Z would find neither field, and the boxes would not move to 2
// and 3.
TEST(Boxes, TypedNamesInOtherScripts) {
  Window w;
  w.files.files["/logs/gipfel.csv"] = "Breite,L\xC3\xA4nge,H\xC3\xB6he,\xD0\x98\xD0\xBC\xD1\x8F\r\n46.5,7.9,4158,x\r\n";
  w.browse("/logs/gipfel.csv");
  w->edit(Box::ELEV_COL, "H\xC3\x96HE");
  w->settle(Box::ELEV_COL);
  EXPECT_EQ(w->index(Box::ELEV_COL), 2);
  // The box ends with the header's own spelling, not with what was typed.
  EXPECT_EQ(w->text(Box::ELEV_COL), "H\xC3\xB6he");
  w->edit(Box::NAME_COL, "\xD0\xB8\xD0\xBC\xD1\x8F");
  w->settle(Box::NAME_COL);
  EXPECT_EQ(w->index(Box::NAME_COL), 3);
}

// Two fields differ in letter case only. Typing either one exactly must reach that one, so an
// exact match is looked for before one that ignores case.
TEST(Boxes, TheExactNameGoesFirst) {
  Window w;
  w.files.files["/logs/two.csv"] = "lat,LAT,lon\r\n1,2,3\r\n";
  w.browse("/logs/two.csv");
  for (const char* typed : {"LAT", "lat"}) {
    w->edit(Box::LAT_COL, typed);
    w->settle(Box::LAT_COL);
    EXPECT_EQ(w->text(Box::LAT_COL), typed);
  }
  // "Lat" equals neither field exactly. Ignoring case it fits both, and the first of them,
  // position 0, is taken.
  w->edit(Box::LAT_COL, "Lat");
  w->settle(Box::LAT_COL);
  EXPECT_EQ(w->index(Box::LAT_COL), 0);
}

TEST(Boxes, IconPickedThroughBrowse) {
  struct Case {
    const char* name;
    const char* file;
    const char* answer;  // the icon dialog's; "" cancelled
    const char* shown;
    const char* paddle;
  };
  const Case cases[] = {
      {"picked", "places.csv", "/opt/google/paddle/ylw-stars.png", "ylw-stars.png", "ylw-stars.png"},
#ifdef _WIN32
      // Elsewhere "\\" is part of a name, and such a path is one name.
      {"a Windows path", "places.csv", "C:\\Program Files\\Google\\Google Earth\\res\\paddle\\ylw-stars.png",
       "ylw-stars.png", "ylw-stars.png"},
#endif
      {"cancelled", "places.csv", "", "<Browse>", ""},
      {"header field named <Browse>", "browse_field.csv", "/opt/google/paddle/red-circle.png", "red-circle.png",
       "red-circle.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.browse(w.place(c.file));
    // An image picked before is forgotten whatever this pick brings.
    w.dialogs.file_answers.push_back("/icons/old.png");
    w->select(Box::ICON_COL, w->entry_count(Box::ICON_COL) - 1);
    w->ICON_COL_Click();
    w.dialogs.file_answers.push_back(c.answer);
    // browse_field.csv has a field of its own called "<Browse>" at position 2, ahead of the added
    // last entry. Choosing that field must ask for an image just as the added entry does.
    const position_t browse = std::string(c.file) == "browse_field.csv" ? 2 : w->entry_count(Box::ICON_COL) - 1;
    w->select(Box::ICON_COL, browse);
    w->ICON_COL_Click();

    // The requests are one for the CSV file, one for the old image and one for this pick. ASSERT
    // stops the test here, because the lines below read element 2.
    ASSERT_EQ(w.dialogs.file_requests.size(), 3u);
    EXPECT_EQ(w.dialogs.file_requests[2].filter, "Google Earth Paddle Files (PNG)|*.png");
    EXPECT_EQ(w.dialogs.file_requests[2].folder, "C:\\Program Files\\Google\\Google Earth\\res\\paddle\\");
    EXPECT_EQ(w.dialogs.file_requests[2].name, "");
    EXPECT_EQ(w->text(Box::ICON_COL), c.shown);
    const Selections s = w->selections();
    // The browse flag is set even when the dialog was cancelled. In that case global_paddle and
    // icon_file are both empty, so nothing of old.png is left.
    EXPECT_TRUE(s.ICON_COL_browse);
    // global_paddle holds the bare file name, ylw-stars.png, while icon_file keeps the whole path
    // that was answered.
    EXPECT_EQ(s.global_paddle, c.paddle);
    EXPECT_EQ(s.icon_file, c.answer);
    // The box's own text settles on the same choice.
    w->settle(Box::ICON_COL);
    EXPECT_EQ(w.dialogs.file_requests.size(), 3u);
  }
}

TEST(Boxes, IconEntriesThatAreNoBrowse) {
  Window w;
  w.browse(w.place("peaks.csv"));
  // Entry 3 of peaks.csv is its field "Icon", an ordinary column. The one request counted below is
  // the one for the CSV file.
  w->select(Box::ICON_COL, 3);
  w->ICON_COL_Click();
  EXPECT_EQ(w.dialogs.file_requests.size(), 1u);
  EXPECT_FALSE(w->selections().ICON_COL_browse);
  EXPECT_EQ(w->selections().ICON_COL, 3);
  // Typing "<Browse>" picks the entry and asks for the image.
  w->edit(Box::ICON_COL, "<browse>");
  w->settle(Box::ICON_COL);
  EXPECT_EQ(w.dialogs.file_requests.size(), 2u);
  EXPECT_EQ(w->text(Box::ICON_COL), "<Browse>");
}

TEST(Boxes, LineColour) {
  struct Case {
    const char* name;
    std::int32_t answer;
    const char* text;
    std::int32_t colour;
  };
  // The dialog's number has red in its lowest byte, so orange is 0x0080FF: blue 00, green 80, red
  // FF. The text takes the same six digits in the same order behind an opacity of FF. An answer of
  // -1 means cancelled and leaves the colour from the settings, ffff0000, shown in capitals.
  const Case cases[] = {
      {"pure green", 0x00FF00, "FF00FF00", 0x00FF00},
      {"orange", 0x0080FF, "FF0080FF", 0x0080FF},
      {"cancelled", -1, "FFFF0000", 0xFF0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w("LINE_COLOR=ffff0000\n");
    w->type_line_Click();
    w.dialogs.colour_answer = c.answer;
    // Choosing the line type has already asked for redrawing. Clearing the record here leaves only
    // what the colour box itself causes, which is nothing after a cancel.
    w.view.redrawn = 0;
    w->LINE_COL_DropDown();
    ASSERT_EQ(w.dialogs.colour_requests.size(), 1u);
    EXPECT_TRUE(w.dialogs.colour_requests[0].full_open);
    EXPECT_EQ(w.dialogs.colour_requests[0].initial, 255);  // pure red, whatever the colour is
    EXPECT_EQ(w.dialogs.colour_requests[0].custom, (std::array<std::int32_t, 16>{}));
    EXPECT_EQ(w->line_color(), c.text);
    EXPECT_EQ(w->selections().line_color, c.text);
    EXPECT_EQ(w->line_colour_screen(), c.colour);
    EXPECT_EQ(w.view.redrawn, c.answer == -1 ? 0u : part::colour);
  }
}

TEST(Boxes, ColourPickerStart) {
  struct Case {
    std::int32_t init;
    std::int32_t initial;
  };
  // Black needs no translation; a system colour cannot be translated here.
  const Case cases[] = {{0, 0}, {255, 255}, {0x123456, 0x123456}, {static_cast<std::int32_t>(0x80000005), -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.init);
    Window w;
    w.dialogs.colour_answer = 0x0000FF;
    EXPECT_EQ(w->ShowColorDialog(false, c.init), 0x0000FF);
    ASSERT_EQ(w.dialogs.colour_requests.size(), 1u);
    EXPECT_EQ(w.dialogs.colour_requests[0].initial, c.initial);
    EXPECT_FALSE(w.dialogs.colour_requests[0].full_open);
  }
}

// The arrow keys pass "<Browse>" on the way: selected, it opens nothing;
// chosen (a click, Enter) it asks for the image.
TEST(Boxes, BrowseSelectedOrChosen) {
  Window w;
  w.browse(w.place("places.csv"));
  // places.csv has four fields, 0 to 3, so entry 4 is "<Browse>".
  w->select(Box::ICON_COL, 4);
  EXPECT_EQ(w.dialogs.file_requests.size(), 1u);
  EXPECT_EQ(w->text(Box::ICON_COL), "<Browse>");
  w->select(Box::ICON_COL, 3);
  w.dialogs.file_answers.push_back("/icons/pin.png");
  // Unlike select(), pick() acts as a choice: it runs what a click on the entry runs, so the image
  // is asked for and its file name shown.
  w->pick(Box::ICON_COL, 4);
  EXPECT_EQ(w.dialogs.file_requests.size(), 2u);
  EXPECT_EQ(w->text(Box::ICON_COL), "pin.png");
  // A width chosen is the line's width.
  w->pick(Box::LINE_WID, 6);
  EXPECT_EQ(w->line_width(), 6);
}

TEST(Boxes, FollowGroundSaysWhenItChangesNothing) {
  struct Case {
    const char* name;
    OutputType type;
    bool ticked;
    position_t elevation;
    bool note;
  };
  // The note appears only if all three hold: the box is ticked, an elevation column is chosen, and
  // the output has a path. Each of the last three cases breaks one of them. Column 8 is HEIGHT.
  const Case cases[] = {
      {"ticked, an elevation, a path", OutputType::line, true, 8, true},
      {"ticked, an elevation, both", OutputType::both, true, 8, true},
      {"ticked, no elevation: it follows the ground", OutputType::line, true, -1, false},
      {"not ticked", OutputType::line, false, 8, false},
      {"points: no path", OutputType::points, true, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.browse(w.place("track.csv"));
    w->type_line_Click();
    w.view.redrawn = 0;
    w->set_opt_tess(c.ticked);
    EXPECT_NE(w.view.redrawn & part::note, 0u);
    w->select(Box::ELEV_COL, c.elevation);
    EXPECT_NE(w.view.redrawn & part::note, 0u);
    // The type is changed last, after the tick and the column, so the note has to follow the
    // present state of all three and not just the latest of them to be set.
    if (c.type == OutputType::both) w->type_both_Click();
    if (c.type == OutputType::points) w->type_point_Click();
    EXPECT_EQ(w->follow_ground(), c.note ? follow_ground_note : std::string_view());
  }
}

}  // namespace
}  // namespace gridpin::test
