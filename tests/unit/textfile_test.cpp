/*
 * Checks how bytes become lines, how lines become CR LF output, and how files are created,
 * published and refused in memory and on disk. One table of line cases is read both line by line
 * and in chunks, and each way must give the same lines wherever block and chunk edges fall.
 * Writers are tested through close, since that is when their output counts as finished. The disk
 * tests each work in a temporary folder of their own, and those that rely on POSIX behaviour are
 * not built on Windows.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "gridpin/disk_file_system.h"
#include "gridpin/memory_file_system.h"

using namespace gridpin;
namespace fs = std::filesystem;

namespace {

// `block` is the size of the reader's blocks; a small one puts block edges inside lines and line
// ends, which is where these tests look.
std::vector<std::string> lines_of(const std::string& text, std::size_t block) {
  TextReader r = make_string_reader(text, block);
  std::vector<std::string> out;
  while (!r.AtEndOfStream()) out.emplace_back(r.ReadLine());
  return out;
}

std::string slurp(const fs::path& p) {
  // Binary mode, so that CR LF comes back as written; text mode on Windows would turn it into LF.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Owns a new folder for as long as it lives and removes it with everything in it, also when a
// failed ASSERT leaves the test early.
struct TempDir {
  fs::path path;
  TempDir() {
#ifdef _WIN32
    for (unsigned n = 0;; ++n) {
      path = fs::temp_directory_path() /
             ("gridpin-unit-" + std::to_string(std::random_device()()) + "-" + std::to_string(n));
      // create_directory gives false when the name is already there, and the loop then tries
      // another; other errors throw.
      if (fs::create_directory(path)) break;
    }
#else
    // An array and not a pointer to the literal, because mkdtemp writes the name it chose over the
    // X's.
    char tmpl[] = "/tmp/gridpin-test-XXXXXX";
    path = ::mkdtemp(tmpl);
#endif
  }
  ~TempDir() { fs::remove_all(path); }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (auto& e : fs::directory_iterator(path)) v.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(v.begin(), v.end());
    return v;
  }
};

using Lines = std::vector<std::string>;

}  // namespace

namespace {

struct LineCase {
  const char* name;
  std::string text;
  Lines expected;
};

// A line that is not valid UTF-8 is read as Windows-1252 as a whole: \xC0\xAF, an overlong form,
// becomes the two characters À and ¯. Some literals are split before a "b" because a hex escape
// takes in every hex digit after it, so \xBFb would be read as one escape. The text with NULs is
// given its length, 17, or it would end at the first of them.
const LineCase line_cases[] = {
    {"CR LF", "a\r\nb\r\n", {"a", "b"}},
    // Lines longer than one 16-byte step of the scan for line ends.
    {"long lines",
     "0123456789abcdefXYZ\r\n0123456789abcdef\r\n0123456789abcde\r\nx",
     {"0123456789abcdefXYZ", "0123456789abcdef", "0123456789abcde", "x"}},
    {"cleaning past the first step",
     "0123456789abcdef0\x01z\tq\r\n0123456789abcdeK\xF6ln\n",
     {"0123456789abcdef0z\tq", "0123456789abcdeKöln"}},
    {"LF", "a\nb\n", {"a", "b"}},
    {"lone CR", "a\rb\r", {"a", "b"}},
    {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"no final terminator", "a\r\nb", {"a", "b"}},
    {"empty lines kept", "a\r\n\r\n\nb", {"a", "", "", "b"}},
    {"CR CR is two ends", "a\r\rb", {"a", "", "b"}},
    {"empty file", "", {}},
    {"byte-order mark dropped", "\xEF\xBB\xBFLAT,LON\r\n1,2", {"LAT,LON", "1,2"}},
    {"byte-order mark only at the start",
     "a\n\xEF\xBB\xBF"
     "b",
     {"a",
      "\xEF\xBB\xBF"
      "b"}},
    {"UTF-8 kept byte for byte", "Köln,Ь,ì,¬\n", {"Köln,Ь,ì,¬"}},
    {"Windows-1252 read as such", "K\xF6ln,\x80,\xAC\n", {"Köln,€,¬"}},
    {"undefined 1252 bytes become C1", "\x81\x8D\n", {"\xC2\x81\xC2\x8D"}},
    {"each line decides for itself", "K\xF6ln\nKöln\n", {"Köln", "Köln"}},
    {"NUL padding disappears", std::string("2419\0\0,T,x\0\r\nnext", 17), {"2419,T,x", "next"}},
    {"forbidden controls dropped, tab kept", "a\x01\x1F\tb\x0B\x0C\x1A\n", {"a\tb"}},
    {"U+FFFE and U+FFFF dropped",
     "a\xEF\xBF\xBE\xEF\xBF\xBF"
     "b",
     {"ab"}},
    {"overlong UTF-8 is not UTF-8", "\xC0\xAF\n", {"À¯"}},
    {"surrogate is not UTF-8", "\xED\xA0\x80\n", {"í\xC2\xA0€"}},
};

// A chunk as a pass reads it: copied out (`in_place` false), or where it
// can be, viewed in the reader's block.
bool read_chunk(TextReader& r, bool in_place, std::string& spare, std::string_view& text, std::size_t want) {
  if (in_place) return r.ReadChunk(spare, text, want);
  const bool got = r.ReadChunk(spare, want);
  // A view into `spare`, which the next read writes over; callers must finish with the chunk
  // before they ask for another.
  text = spare;
  return got;
}

// The lines as a pass gets them: the first by ReadLine (the header), the
// rest in chunks of about `want` bytes.
std::vector<std::string> chunked_lines_of(const std::string& text, std::size_t block, std::size_t want, bool in_place) {
  TextReader r = make_string_reader(text, block);
  std::vector<std::string> out;
  // An empty text has no header to read and must give no lines, not one empty line.
  if (!r.AtEndOfStream()) out.emplace_back(r.ReadLine());
  std::string spare;
  std::string_view chunk;
  LineSplitter lines;
  while (read_chunk(r, in_place, spare, chunk, want)) {
    // The splitter starts afresh on each chunk, so the lines come out right only if chunks end
    // where lines end: a line cut by a chunk edge would come out as two.
    lines.reset(chunk);
    // Each line is copied, since the views point into a chunk that the next read replaces.
    for (std::string_view line; lines.next(line);) out.emplace_back(line);
  }
  return out;
}

}  // namespace

TEST(TextReader, LineEndsEncodingAndControls) {
  // With blocks of 16 bytes the longer cases cross several block edges; with 1 MiB every case fits
  // in one block.
  for (std::size_t block : {std::size_t{16}, std::size_t{1} << 20}) {
    for (const LineCase& c : line_cases) {
      SCOPED_TRACE(std::string(c.name) + " / block " + std::to_string(block));
      EXPECT_EQ(lines_of(c.text, block), c.expected);
    }
  }
}

TEST(TextReader, ChunksSplitIntoTheSameLines) {
  for (const LineCase& c : line_cases) {
    for (std::size_t block : {std::size_t{16}, std::size_t{17}, std::size_t{1} << 20}) {
      // From less than most lines to more than several, so chunk edges are tried at many places in
      // each text.
      for (std::size_t want = 1; want <= 24; ++want) {
        for (const bool in_place : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + " / block " + std::to_string(block) + " / chunk " + std::to_string(want) +
                       (in_place ? " / in place" : ""));
          EXPECT_EQ(chunked_lines_of(c.text, block, want, in_place), c.expected);
        }
      }
    }
  }
  // A CR LF split by a block edge or a chunk edge is still one line end.
  for (std::size_t at = 1; at < 20; ++at) {
    SCOPED_TRACE(at);
    // The CR sits at offset 3 + at. With at = 12 that is 15, the last byte of the first 16-byte
    // block, and its LF opens the next; taken as two ends they would add an empty line.
    const std::string text = "h\r\n" + std::string(at, 'a') + "\r\nb\r\rc\r";
    for (std::size_t want = 1; want <= 24; ++want)
      for (const bool in_place : {false, true})
        EXPECT_EQ(chunked_lines_of(text, 16, want, in_place), (Lines{"h", std::string(at, 'a'), "b", "", "c"}));
  }
}

TEST(TextReader, LinesLongerThanABlockAndCrLfAcrossBlocks) {
  std::string big(10 << 20, 'x');
  EXPECT_EQ(lines_of(big + "\r\nend", 1 << 20), (Lines{big, "end"}));
  // A CR LF split by the block boundary is still one line end.
  for (std::size_t at = 1; at < 20; ++at) {
    // Here the CR is at offset `at`, so at = 15 is the case that parts it from its LF.
    std::string text = std::string(at, 'a') + "\r\nb\r\nc";
    SCOPED_TRACE(at);
    EXPECT_EQ(lines_of(text, 16), (Lines{std::string(at, 'a'), "b", "c"}));
  }
}

// A line longer than the limit is skipped to its end and stands as one
// empty line, wherever its ends fall against blocks and chunks; every line
// around it comes out as it is, and the one flag says which chunk (or
// ReadLine) held it.
TEST(TextReader, LinesPastTheLimitAreSkippedNotHeld) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;  // with a limit of 40 bytes and blocks of 16
    // Indexes into `expected`. They tell a skipped line from one that was empty in the text, as
    // both come out as "".
    std::vector<std::size_t> stands;  // the lines of `expected` that stand for a skipped one
  };
  const std::string long_line(100, 'x'), at_limit(40, 'y');
  // The limit is inclusive and leaves out the line end: 40 bytes followed by CR LF are kept whole
  // under a limit of 40.
  const Case cases[] = {
      {"past the limit", "h\r\na\r\n" + long_line + "\r\nb\r\n", {"h", "a", "", "b"}, {2}},
      {"at the limit kept", "h\r\n" + at_limit + "\r\nb", {"h", at_limit, "b"}, {}},
      {"last, with no line end", "h\r\na\n" + long_line, {"h", "a", ""}, {2}},
      {"ended by a lone CR", "h\r" + long_line + "\rb\r", {"h", "", "b"}, {1}},
      {"after a lone CR, before an empty line", "h\ra\r" + long_line + "\n\nb", {"h", "a", "", "", "b"}, {2}},
      {"two in a row", "h\n" + long_line + "\r\n" + long_line + "\r\nb", {"h", "", "", "b"}, {1, 2}},
      {"the header itself", long_line + "\r\na\r\n", {"", "a"}, {0}},
  };
  for (const Case& c : cases) {
    for (std::size_t want : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096}}) {
      for (const bool in_place : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " / chunk " + std::to_string(want) + (in_place ? " / in place" : ""));
        TextReader r = make_string_reader(c.text, 16);
        // Set before anything is read, because the header is held to the limit too.
        r.set_line_limit(40);
        Lines out;
        std::vector<std::size_t> stands;
        if (!r.AtEndOfStream()) {
          out.emplace_back(r.ReadLine());
          if (r.line_dropped()) stands.push_back(0);
        }
        std::string spare;
        std::string_view chunk;
        LineSplitter lines;
        // The bound on the chunk's size is what shows that a long line is not held: with `want` at
        // 1 it is 1 + 40 + 16 = 57 bytes, less than the 100 of the skipped line.
        while (read_chunk(r, in_place, spare, chunk, want)) {
          // Never more than a chunk, a line at the limit and a block.
          EXPECT_LE(chunk.size(), want + 40 + 16);
          lines.reset(chunk);
          for (std::string_view line; lines.next(line);) out.emplace_back(line);
          // The flag covers the whole chunk, so this index is right only if the skipped line is
          // the chunk's last. Two skipped lines in a row must therefore come in two chunks.
          if (r.line_dropped()) stands.push_back(out.size() - 1);
        }
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(stands, c.stands);
      }
    }
  }
}

TEST(TextReader, CountsLinesAndReadsTheRest) {
  TextReader r = make_string_reader("h\r\n\r\nx\r\nrest1\nrest2\r\n", 16);
  r.ReadLine();
  r.ReadLine();
  EXPECT_EQ(r.ReadLine(), "x");
  // Empty lines count as well: "h", the empty one and "x" make 3.
  EXPECT_EQ(r.line_number(), 3u);
  // The rest comes with its line ends as they stand, so the lone LF is not turned into CR LF or
  // dropped.
  EXPECT_EQ(r.ReadAll(), "rest1\nrest2\r\n");
  EXPECT_TRUE(r.AtEndOfStream());
}

TEST(TextWriter, EveryLineEndsInCrLf) {
  MemoryFileSystem mem;
  auto w = mem.CreateTextFile("out");
  ASSERT_TRUE(w);
  // The CR LF inside the text passes through unchanged; writeline adds one only at the end.
  w.file->writeline("a\r\nb");
  w.file->writeline("");
  w.file->writeline(std::string(3 << 16, 'z'));  // larger than the buffer
  // The output is compared after close, when nothing can still be waiting in the writer's buffer.
  ASSERT_TRUE(w.file->close());
  EXPECT_EQ(mem.files["out"], "a\r\nb\r\n\r\n" + std::string(3 << 16, 'z') + "\r\n");
}

#ifndef _WIN32
TEST(TextWriter, AFailedWriteIsReportedNotSwallowed) {
  // The sink writes to /dev/full, which fails every write as a full disk does.
  struct DevFull final : ByteSink {
    int fd = ::open("/dev/full", O_WRONLY);
    FileFailure why;
    ~DevFull() override { ::close(fd); }
    bool write(const char* d, std::size_t n) override {
      // A write that takes only some of the bytes counts as failed too, since the sink reports
      // plain success or failure.
      if (::write(fd, d, n) == static_cast<ssize_t>(n)) return true;
      // errno is read straight after the failed call, before another call can change it.
      why = {"out.kml", FileAction::writing, std::strerror(errno)};
      return false;
    }
    // Once a write has failed, the output must not be published, so commit fails as well.
    bool commit() override { return !why; }
    void discard() override {}
    FileFailure failure() const override { return why; }
  };
  TextWriter w(std::make_unique<DevFull>(), 64);
  // 18 characters and CR LF make 20 bytes, which fit in the 64-byte buffer, so nothing has to
  // reach the sink yet and no result is checked.
  w.writeline("fits in the buffer");
  // At 102 bytes with its line end this cannot fit, so the writer must call the sink and meet the
  // error.
  EXPECT_FALSE(w.writeline(std::string(100, 'x')));
  // Short enough for an empty buffer, yet it must fail: the first error stays with the writer.
  EXPECT_FALSE(w.writeline("later lines fail too"));
  EXPECT_FALSE(w.close());
  EXPECT_EQ(w.error(), "Cannot write out.kml: No space left on device");
}

#endif  // _WIN32

TEST(TextWriter, AppendsTheRestOfAScratchFile) {
  // A disk scratch file into a disk output is copied inside the kernel; any
  // other pair comes through the writer's buffer. Either way the bytes not
  // yet read back follow what the writer already had.
  TempDir dir;
  DiskFileSystem disk;
  MemoryFileSystem memory;
  const std::string output = (dir.path / "out.kml").string();
  const std::string part = std::string(300000, 'p') + "end";
  struct Case {
    // References, so that comparing addresses tells below which file system a case uses.
    TextFileSystem& scratch_on;
    TextFileSystem& output_on;
  };
  const Case cases[] = {{disk, disk}, {disk, memory}, {memory, disk}, {memory, memory}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(&c.scratch_on == &disk ? "disk" : "memory") + " into " +
                 (&c.output_on == &disk ? "disk" : "memory"));
    auto scratch = c.scratch_on.CreateScratchFile(output);
    ASSERT_TRUE(scratch) << scratch.error();
    ASSERT_TRUE(scratch.file->write(part.data(), part.size()));
    char head[7];
    // Moves the scratch file's read position to 7, and append must go on from there. The writer's
    // own "before," is 7 bytes as well, so the output is as long as the whole scratch file and its
    // length alone would prove nothing.
    ASSERT_EQ(scratch.file->read(head, sizeof head), 7);
    auto w = c.output_on.CreateTextFile(output);
    ASSERT_TRUE(w) << w.error();
    // Must come first in the output: a copy that went round the writer's buffer without emptying
    // it beforehand would put these bytes after the scratch file's.
    w.file->write("before,");
    ASSERT_TRUE(w.file->append(*scratch.file)) << w.file->error();
    ASSERT_TRUE(w.file->close()) << w.file->error();
    EXPECT_EQ(&c.output_on == &disk ? slurp(output) : memory.files[output], "before," + part.substr(7));
  }
}

TEST(DiskFileSystem, ReplacesTheTargetOnlyOnClose) {
  TempDir dir;
  DiskFileSystem disk;
  const std::string target = (dir.path / "out.kml").string();
  // The unnamed stream is destroyed at the end of this statement, so "old" is on disk before the
  // writer is made.
  std::ofstream(target) << "old";

  auto w = disk.CreateTextFile(target);
  ASSERT_TRUE(w) << w.error();
  w.file->writeline("new");
  // The new text goes elsewhere until close, so a reader of the target sees the old content whole.
  EXPECT_EQ(slurp(target), "old");
  w.file->discard();
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(dir.names(), (Lines{"out.kml"}));  // no temporary file left

  w = disk.CreateTextFile(target);
  w.file->writeline("new");
  ASSERT_TRUE(w.file->close());
  EXPECT_EQ(slurp(target), "new\r\n");
  EXPECT_EQ(dir.names(), (Lines{"out.kml"}));

  {
    // The block's end destroys the writer without close or discard, which must leave both the
    // target and the folder as they were.
    auto dropped = disk.CreateTextFile(target);
    dropped.file->writeline("lost");
  }
  EXPECT_EQ(slurp(target), "new\r\n");  // a writer never closed publishes nothing
  EXPECT_EQ(dir.names(), (Lines{"out.kml"}));
}

// Permissions, FIFOs, devices and links as POSIX has them; the Windows
// build has its own cases (tests/windows/).
#ifndef _WIN32
TEST(DiskFileSystem, NewFileGetsTheUsualPermissions) {
  TempDir dir;
  DiskFileSystem disk;
  // The mask belongs to the whole process, so it is put back straight after the file is created
  // and before any ASSERT can leave the test. Close runs under the old mask, so the mode must
  // follow the one in force at creation.
  mode_t old = ::umask(027);
  auto w = disk.CreateTextFile((dir.path / "p.kml").string());
  ::umask(old);
  ASSERT_TRUE(w);
  ASSERT_TRUE(w.file->close());
  struct stat st {};
  ASSERT_EQ(::stat((dir.path / "p.kml").c_str(), &st), 0);
  // The usual 0666 less the mask 027 is 0640. A temporary file's private 0600 carried over to the
  // target would fail here.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(DiskFileSystem, RefusesWhatCannotBeReadTwice) {
  TempDir dir;
  DiskFileSystem disk;
  const std::string fifo = (dir.path / "pipe.csv").string();
  // Nothing ever writes to this FIFO. A plain blocking open for reading would wait for a writer
  // and hang the test, so the refusal has to come without one.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {(dir.path / "missing.csv").string(),
       "Cannot open " + (dir.path / "missing.csv").string() + " for reading: No such file or directory"},
      {dir.path.string(), "Cannot open " + dir.path.string() + " for reading: it is a folder, not a file"},
      {fifo, "Cannot open " + fifo + " for reading: it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = disk.OpenTextFile(c.path);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
  const std::string not_regular =
      " for writing: it is not a regular file (a device, a pipe or an open stream); to write to standard output, use "
      "-o -";
  EXPECT_EQ(disk.CreateTextFile("/dev/null").error(), "Cannot open /dev/null" + not_regular);
  EXPECT_EQ(disk.CreateTextFile(fifo).error(), "Cannot open " + fifo + not_regular);
  EXPECT_EQ(disk.CreateTextFile(dir.path.string()).error(),
            "Cannot open " + dir.path.string() + " for writing: it is a folder");
  // The parent folder is missing, not just the file; the message must name that folder, and it is
  // not created on the way.
  auto w = disk.CreateTextFile((dir.path / "no" / "x.kml").string());
  EXPECT_EQ(w.error(), "Cannot open " + (dir.path / "no" / "x.kml").string() + " for writing: its folder " +
                           (dir.path / "no").string() + " does not exist");
}

TEST(DiskFileSystem, SameFileThroughLinks) {
  TempDir dir;
  DiskFileSystem disk;
  const fs::path a = dir.path / "a.csv";
  std::ofstream(a) << "x";
  fs::create_symlink(a, dir.path / "sym");
  // A hard link has a path of its own with nothing to resolve, so comparing resolved paths would
  // not find it; the files themselves have to be compared.
  fs::create_hard_link(a, dir.path / "hard");
  EXPECT_TRUE(disk.same_file(a.string(), (dir.path / "sym").string()));
  EXPECT_TRUE(disk.same_file(a.string(), (dir.path / "hard").string()));
  EXPECT_TRUE(disk.same_file(a.string(), (dir.path / "." / "a.csv").string()));
  // a.kml does not exist, and the answer must then be a plain no.
  EXPECT_FALSE(disk.same_file(a.string(), (dir.path / "a.kml").string()));
}
#endif  // _WIN32
