#pragma once
// Temporary files that a signal must not leave behind.
//
// Where it can, the disk file system writes a document into a file with no
// name at all (O_TMPFILE), which nothing can leave visible; it gets its
// name only at the very end. Where the file system cannot do that, the
// temporary file has a name beside the output for the whole run, and these
// names are what a program's signal handlers remove.

namespace gridpin {

/// Makes SIGINT, SIGTERM and SIGHUP remove every named temporary file of
/// this process before the signal ends it as usual (exit status 128 + N),
/// and makes a file-size limit (SIGXFSZ) an ordinary write error ("File too
/// large") instead of an end without a message. For programs, once at
/// start; the engine itself changes no signal's handling.
void remove_temporaries_on_signals();

}  // namespace gridpin
