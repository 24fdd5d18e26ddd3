#pragma once

#include <string>
#include <string_view>

#include "gridpin/state.h"

namespace gridpin {

/// The KML path for a CSV path: the file name lower-cased (ASCII letters)
/// with every ".csv" replaced by ".kml", or, when it holds no ".csv" in any
/// case, with ".kml" after it; the folders stay as they are, since on POSIX
/// a lower-cased folder is another folder. "/Data/Track.CSV" gives
/// "/Data/track.kml"; "x.csv.csv" gives "x.kml.kml"; "Notes.TXT" gives
/// "notes.txt.kml". On Windows "\" separates folders too, so the rule is
/// the same there: "C:\Data\Track.CSV" gives "C:\Data\track.kml" (on
/// POSIX, where "\" is part of a name, it gives "c:\data\track.kml").
std::string output_path_for(std::string_view input_path);

/// The file a run of `selections` writes: their output_path when it is
/// set, else the one beside the input (output_path_for), or that name in
/// their output_folder, with ".kmz" for a KMZ archive.
std::string run_output_path(const Selections& selections);

/// The part of `fullfilepath` after its last "\" or "/"; the whole text when
/// it has neither.
std::string getFileName(std::string_view fullfilepath);

}  // namespace gridpin
