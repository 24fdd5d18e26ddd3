#pragma once
// The window's own words: what its boxes show before a file is chosen, its
// help text, the dialogs' filters, and what the boxes after a conversion
// say. Shared by every window, so each says the same.

#include <string>
#include <string_view>

#include "gridpin/state.h"

namespace gridpin {

/// What the path box shows while it is empty, as a placeholder that is no
/// part of the path.
inline constexpr std::string_view prompt_text =
    "Press this button to select a CSV file ------------------------------>";

/// The text of the icon list's entry that stands for a picked icon file.
inline constexpr std::string_view browse_entry = "<Browse>";

/// The title of the window's message boxes.
inline constexpr std::string_view box_title = "gridpin";

/// The filters and the initial folder of the window's file dialogs.
inline constexpr std::string_view csv_filter = "Comma Separated Value Files (CSV)|*.csv";
inline constexpr std::string_view icon_filter = "Google Earth Paddle Files (PNG)|*.png";
inline constexpr std::string_view icon_folder = "C:\\Program Files\\Google\\Google Earth\\res\\paddle\\";
inline constexpr std::string_view kml_filter = "Google Earth Files (KML)|*.kml";
inline constexpr std::string_view kmz_filter = "Google Earth Files (KMZ)|*.kmz";

/// "gridpin vVERSION"; with a file chosen, its name first ("track.csv -
/// gridpin v1.0.2").
std::string window_caption(std::string_view file_name = {});

/// The help text, its lines joined by CR LF.
const std::string& help_text();

/// The keys of the window (F1).
const std::string& keys_text();
/// The About box: the program, its version and what it does.
std::string about_text();

/// "1 record", "2,000 records".
std::string count_of(count_t n, std::string_view one, std::string_view many);

/// "Finished!", two line breaks, "Processed N records" (N with its
/// thousands apart).
std::string finished_text(const RunReport& report);

/// Why a run that finished wrote no placemark and no path: every line had
/// the wrong number of fields, the precision filter left every record out,
/// or the file has no records. Empty when it wrote something.
std::string nothing_written_text(const RunReport& report, const HeaderInfo& header, const Settings& settings);

/// Beside "Follow ground" while it is ticked with an elevation chosen,
/// where it changes nothing: the path keeps its heights.
inline constexpr std::string_view follow_ground_note =
    "With an elevation field chosen the path keeps its heights, ticked or not: choose no elevation field to make "
    "it follow the ground.";

/// The box before "Finished!": what the file system cleaned up on its
/// own, the faulty lines (a wrong number of fields, too long, no position)
/// and how many fields each should have, then the records written without
/// an elevation or a time. Empty when there is nothing to say.
std::string problem_report_text(const RunReport& report, const HeaderInfo& header);

/// The finished box: "Finished!" and the count, where the file was
/// written, in both mode the points of interest and the path's points,
/// what the precision filter left out, and the records left out for having
/// no position.
std::string finished_report_text(const RunReport& report, const Selections& selections, const HeaderInfo& header,
                                 const Settings& settings);

}  // namespace gridpin
