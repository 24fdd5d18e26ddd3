// KMZ archives through libzip. On Linux the library is opened when an
// archive is first asked for, not linked: with what it brings (libcrypto,
// libbz2) it cost every run about 3 ms of loading and binding, and only
// the runs that write a KMZ use it. zip.h gives the types and the
// functions' signatures. The Windows build has it linked into the program.

#include "gridpin/kmz.h"

#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <new>

#ifdef GRIDPIN_LIBZIP_LIBRARY
#include <dlfcn.h>
#endif

namespace gridpin {

namespace {

// The functions of libzip this file calls.
// clang-format off
#define GRIDPIN_ZIP_FUNCTIONS(F) \
  F(zip_error_set) \
  F(zip_error_init) \
  F(zip_error_fini) \
  F(zip_error_strerror) \
  F(zip_error_to_data) \
  F(zip_stat_init) \
  F(zip_source_make_command_bitmap) \
  F(zip_source_seek_compute_offset) \
  F(zip_source_function_create) \
  F(zip_source_free) \
  F(zip_open_from_source) \
  F(zip_file_add) \
  F(zip_set_file_compression) \
  F(zip_file_set_dostime) \
  F(zip_strerror) \
  F(zip_discard) \
  F(zip_close)
// clang-format on

struct ZipLibrary {
#define GRIDPIN_ZIP_MEMBER(name) decltype(&::name) name = nullptr;
  GRIDPIN_ZIP_FUNCTIONS(GRIDPIN_ZIP_MEMBER)
#undef GRIDPIN_ZIP_MEMBER
  std::string error;  // why there is none
};

// libzip, opened once; its functions null, and `error` saying why, where
// it cannot be loaded.
const ZipLibrary& zip_library() {
  static const ZipLibrary lib = [] {
    ZipLibrary l;
#ifdef GRIDPIN_LIBZIP_LIBRARY
    void* handle = dlopen(GRIDPIN_LIBZIP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      l.error = std::string("KMZ archives need libzip, and ") + GRIDPIN_LIBZIP_LIBRARY +
                " cannot be loaded (install Debian's " GRIDPIN_LIBZIP_PACKAGE " package, or write a .kml file instead)";
      return l;
    }
    bool all = true;
#define GRIDPIN_ZIP_TAKE(name)                                        \
  l.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  all = all && l.name != nullptr;
    GRIDPIN_ZIP_FUNCTIONS(GRIDPIN_ZIP_TAKE)
#undef GRIDPIN_ZIP_TAKE
    if (!all) {
      l = ZipLibrary();
      l.error = std::string(GRIDPIN_LIBZIP_LIBRARY) +
                " lacks a function of libzip this program needs (install Debian's " GRIDPIN_LIBZIP_PACKAGE
                " package, or write a .kml file instead)";
    }
#else
#define GRIDPIN_ZIP_LINKED(name) l.name = &::name;
    GRIDPIN_ZIP_FUNCTIONS(GRIDPIN_ZIP_LINKED)
#undef GRIDPIN_ZIP_LINKED
#endif
    return l;
  }();
  return lib;
}

// 1980-01-01 00:00, the earliest date a zip entry can carry.
constexpr zip_uint16_t fixed_dos_date = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t fixed_dos_time = 0;

using Side = RunReport::Failure::Side;

// The bytes of one entry, read as libzip asks for them: the entry's own
// bytes, or, where `deflated` is set, its bytes as they are already
// deflated, which libzip then takes as they are.
struct EntrySource {
  std::function<std::ptrdiff_t(char*, std::size_t)> read;
  std::function<FileFailure()> failure_of;
  Side side;  // of the run, the entry's file is on
  std::uint64_t size = 0;
  RunReport::Failure* failure;  // the run's first
  zip_error_t error;
  const DeflatedDocument* deflated = nullptr;
};

zip_int64_t entry_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  const ZipLibrary& z = zip_library();
  auto* e = static_cast<EntrySource*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_READ: {
      const std::ptrdiff_t got = e->read(static_cast<char*>(data), static_cast<std::size_t>(len));
      if (got < 0) {
        if (!e->failure->file) *e->failure = {e->side, e->failure_of()};
        z.zip_error_set(&e->error, ZIP_ER_READ, EIO);
        return -1;
      }
      return got;
    }
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      z.zip_stat_init(st);
      st->valid |= ZIP_STAT_SIZE;
      st->size = e->size;
      if (e->deflated) {
        st->valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
        st->comp_size = e->deflated->deflated_bytes;
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = e->deflated->crc;
      }
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR: return z.zip_error_to_data(&e->error, data, len);
    case ZIP_SOURCE_SUPPORTS:
      return z.zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: z.zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// The archive itself, written through a PositionedSink: libzip writes each
// entry's header, its data, then goes back to fill in the header.
struct ArchiveTarget {
  PositionedSink* sink;
  RunReport::Failure* failure;
  std::uint64_t at = 0, size = 0;
  bool committed = false;
  zip_error_t error;
};

zip_int64_t archive_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  const ZipLibrary& z = zip_library();
  auto* a = static_cast<ArchiveTarget*>(user);
  switch (cmd) {
    case ZIP_SOURCE_STAT:
      // A new archive: there is nothing to read yet.
      z.zip_error_set(&a->error, ZIP_ER_READ, ENOENT);
      return -1;
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_READ: return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL: return 0;
    case ZIP_SOURCE_BEGIN_WRITE: a->at = a->size = 0; return 0;
    case ZIP_SOURCE_WRITE:
      if (!a->sink->write_at(a->at, static_cast<const char*>(data), static_cast<std::size_t>(len))) {
        if (!a->failure->file) *a->failure = {Side::output, a->sink->failure()};
        z.zip_error_set(&a->error, ZIP_ER_WRITE, EIO);
        return -1;
      }
      a->at += len;
      if (a->at > a->size) a->size = a->at;
      return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t to = z.zip_source_seek_compute_offset(a->at, a->size, data, len, &a->error);
      if (to < 0) return -1;
      a->at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(a->at);
    case ZIP_SOURCE_COMMIT_WRITE:
      if (!a->sink->commit()) {
        if (!a->failure->file) *a->failure = {Side::output, a->sink->failure()};
        z.zip_error_set(&a->error, ZIP_ER_WRITE, EIO);
        return -1;
      }
      a->committed = true;
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE: a->sink->discard(); return 0;
    case ZIP_SOURCE_ERROR: return z.zip_error_to_data(&a->error, data, len);
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default: z.zip_error_set(&a->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// Adds one entry, compressed (unless its source is deflated already, which
// libzip then copies as it is), with the fixed date; false on failure.
bool add_entry(zip_t* za, const char* name, EntrySource& source) {
  const ZipLibrary& z = zip_library();
  z.zip_error_init(&source.error);
  zip_source_t* src = z.zip_source_function_create(entry_callback, &source, nullptr);
  if (!src) return false;
  const zip_int64_t index = z.zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    z.zip_source_free(src);
    return false;
  }
  const auto i = static_cast<zip_uint64_t>(index);
  return (source.deflated || z.zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9) == 0) &&
         z.zip_file_set_dostime(za, i, fixed_dos_time, fixed_dos_date, 0) == 0;
}

// Writes the archive: doc.kml from `doc`, then the icon, and commits.
RunReport::Failure pack(PositionedSink& out, const std::string& path, EntrySource& doc, RunReport::Failure& failure,
                        const KmzEntries& entries, const bool& stopped = false) {
  const ZipLibrary& z = zip_library();
  // What libzip itself says went wrong, when no file said it first.
  const auto zip_failure = [&](const char* why) {
    return RunReport::Failure{Side::output, {path, FileAction::writing, why}};
  };
  ArchiveTarget target{&out, &failure, 0, 0, false, {}};
  z.zip_error_init(&target.error);
  zip_error_t error;
  z.zip_error_init(&error);
  zip_source_t* src = z.zip_source_function_create(archive_callback, &target, &error);
  zip_t* za = src ? z.zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  if (!za) {
    if (src) z.zip_source_free(src);
    failure = zip_failure(z.zip_error_strerror(&error));
    z.zip_error_fini(&error);
    z.zip_error_fini(&target.error);
    out.discard();
    return failure;
  }
  z.zip_error_fini(&error);
  ByteSource* icon = entries.icon;
  EntrySource image{[&](char* buf, std::size_t n) { return icon->read(buf, n); },
                    [&] { return icon->failure(); },
                    Side::input,
                    icon ? icon->stamp().size : 0,
                    &failure,
                    {}};
  bool ok = add_entry(za, "doc.kml", doc);
  if (ok && icon) ok = add_entry(za, entries.icon_name.c_str(), image);
  if (!ok) {
    failure = zip_failure(z.zip_strerror(za));
    z.zip_discard(za);
  } else if (z.zip_close(za) != 0) {
    if (!failure.file && !stopped) failure = zip_failure(z.zip_strerror(za));
    z.zip_discard(za);
  }
  z.zip_error_fini(&doc.error);
  z.zip_error_fini(&image.error);
  z.zip_error_fini(&target.error);
  if (!failure.file && !stopped && !target.committed) failure = zip_failure("the archive was not completed");
  if (failure.file || stopped) out.discard();
  return failure;
}

}  // namespace

bool kmz_available() { return zip_library().zip_close != nullptr; }

std::string kmz_unavailable_reason() { return zip_library().error; }

RunReport::Failure write_deflated_kmz(PositionedSink& out, const std::string& path, const DeflatedDocument& document,
                                      const KmzEntries& entries, const PackingHook& keep_going) {
  if (!kmz_available()) {
    out.discard();
    return {Side::build, {path, FileAction::opening_for_writing, kmz_unavailable_reason()}};
  }
  RunReport::Failure failure;
  bool stopped = false;
  std::uint64_t packed = 0;
  EntrySource doc{[&](char* buf, std::size_t n) -> std::ptrdiff_t {
                    if (keep_going && !keep_going(packed)) {
                      stopped = true;
                      return -1;
                    }
                    const std::ptrdiff_t got = document.deflated->read_at(packed, buf, n);
                    if (got > 0) packed += static_cast<std::uint64_t>(got);
                    return got;
                  },
                  [&] { return document.deflated->failure(); },
                  Side::output,
                  document.size,
                  &failure,
                  {},
                  &document};
  return pack(out, path, doc, failure, entries, stopped);
}

struct PieceDeflater::Stream {
  z_stream z{};
};

PieceDeflater::PieceDeflater() : stream_(std::make_unique<Stream>()) {
  // Raw deflate at its fastest level: at that level a document shrinks to
  // about a tenth, and the pieces go as fast as the threads make them.
  // A record's text repeats within a few hundred bytes, so a window of
  // 8 KiB finds as much as the largest, in a third of the memory per thread.
  if (deflateInit2(&stream_->z, 1, Z_DEFLATED, -13, 7, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
}

PieceDeflater::~PieceDeflater() {
  if (stream_) deflateEnd(&stream_->z);
}

PieceDeflater::PieceDeflater(PieceDeflater&& other) noexcept = default;

std::uint32_t PieceDeflater::deflate(std::string_view text, bool last, std::string& out) {
  z_stream& z = stream_->z;
  deflateReset(&z);
  // Every piece but the last ends on a byte with the stream still open (a
  // sync flush), so that the next piece's blocks can follow it.
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  out.clear();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  // Through a small buffer, so that the output holds what deflating gave
  // (about a tenth of the text) and no more.
  Bytef step[16 << 10];
  for (;;) {
    z.next_out = step;
    z.avail_out = sizeof step;
    const int r = ::deflate(&z, flush);
    if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) throw std::bad_alloc();
    out.append(reinterpret_cast<const char*>(step), sizeof step - z.avail_out);
    if (r == Z_STREAM_END || (!last && z.avail_in == 0 && z.avail_out != 0)) break;
  }
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<z_size_t>(text.size())));
}

std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_bytes) {
  // Where zlib's lengths are 32 bits wide (MinGW's z_off_t), the first
  // CRC-32 is moved on in steps: joining is linear, so joining with a
  // CRC-32 of 0 over a part of the length and then with the second over
  // the rest gives the same.
  constexpr std::uint64_t step = std::uint64_t{1} << 30;
  uLong crc = first;
  for (; second_bytes > step; second_bytes -= step) crc = crc32_combine(crc, 0, static_cast<z_off_t>(step));
  return static_cast<std::uint32_t>(crc32_combine(crc, second, static_cast<z_off_t>(second_bytes)));
}

}  // namespace gridpin
