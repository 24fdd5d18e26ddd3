#pragma once
// Paths, split by one rule per system: everything that takes a path apart
// (the output's name, a document's name, the file systems' temporary
// names and target checks, the settings lookup) does it here.
//
// On POSIX only "/" separates folders: a "\" is a character of a name like
// any other, as the system has it ("Dir\Track.csv" is one file's name).
// On Windows "\" and "/" both separate, and a drive may stand before the
// name with no separator ("C:Track.CSV").

#include <cstddef>
#include <string>
#include <string_view>

namespace gridpin {

/// The separator this system puts between a folder and a name.
#ifdef _WIN32
inline constexpr char folder_separator = '\\';
#else
inline constexpr char folder_separator = '/';
#endif

/// Where the file name of `path` starts: after its last separator (or the
/// drive); 0 when it has none.
std::size_t name_start(std::string_view path);

/// The name after the folder: "/data/Track.csv" gives "Track.csv", "Track.csv"
/// itself, "/data/" an empty name.
std::string_view name_part(std::string_view path);

/// The folder before the name, as written, its last separator kept:
/// "/data/Track.csv" gives "/data/", a bare name "". A name put after it
/// names a file beside `path`.
std::string_view folder_part(std::string_view path);

/// The folder that holds `path`, as a path of its own: "." for a bare name,
/// the root itself for a name in it ("/"; on Windows "C:\", "\" and "C:"),
/// else the folder without its last separator ("/data").
std::string folder_of(std::string_view path);

/// `name` inside `folder`, with one separator between them (none added
/// when `folder` ends in one, or is empty).
std::string joined(std::string_view folder, std::string_view name);

/// True for a path that does not depend on the current folder: "/x"; on
/// Windows "C:\x", "\\server\share" (and "\x", "C:x", which depend on the
/// drive alone, are not).
bool is_absolute(std::string_view path);

/// The name's extension: from its last "." on, "" when it has none
/// ("track.kml" gives ".kml", "x.csv.csv" ".csv", "/a.b/track" "").
std::string_view extension(std::string_view path);

/// The KML path for a CSV path: the file name lower-cased (ASCII letters)
/// with every ".csv" replaced by ".kml", or, when it holds no ".csv" in any
/// case, with ".kml" after it; the folders stay as they are, since a
/// lower-cased folder may be another folder. "/Data/Track.CSV" gives
/// "/Data/track.kml"; "x.csv.csv" gives "x.kml.kml"; "Notes.TXT" gives
/// "notes.txt.kml". On Windows "C:\Data\Track.CSV" gives
/// "C:\Data\track.kml"; on POSIX, where "\" is part of the name, it gives
/// "c:\data\track.kml".
std::string output_path_for(std::string_view input_path);

/// The part of `fullfilepath` after its folder (name_part): an icon
/// image's file name, a document's name for its input.
std::string getFileName(std::string_view fullfilepath);

}  // namespace gridpin
