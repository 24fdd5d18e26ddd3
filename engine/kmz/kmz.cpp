#include "gridpin/kmz.h"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace gridpin {

namespace {

// 1980-01-01 00:00, the earliest date a zip entry can carry.
constexpr zip_uint16_t fixed_dos_date = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t fixed_dos_time = 0;

using Side = RunReport::Failure::Side;

// How often the packing hook hears of the document's bytes.
constexpr std::uint64_t packing_step = 1 << 20;

// The bytes of one entry, read as libzip asks for them.
struct EntrySource {
  std::function<std::ptrdiff_t(char*, std::size_t)> read;
  std::function<FileFailure()> failure_of;
  Side side;  // of the run, the entry's file is on
  std::uint64_t size = 0;
  RunReport::Failure* failure;  // the run's first
  zip_error_t error;
  // libzip reads an entry as it compresses it: the bytes read so far are
  // the bytes packed, which the hook hears of.
  const PackingHook* packing = nullptr;
  std::uint64_t read_so_far = 0;
  std::uint64_t next_report = packing_step;
  bool abandoned = false;
};

zip_int64_t entry_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* e = static_cast<EntrySource*>(user);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_READ: {
      const std::ptrdiff_t got = e->read(static_cast<char*>(data), static_cast<std::size_t>(len));
      if (got < 0) {
        if (!e->failure->file) *e->failure = {e->side, e->failure_of()};
        zip_error_set(&e->error, ZIP_ER_READ, EIO);
        return -1;
      }
      e->read_so_far += static_cast<std::uint64_t>(got);
      // The last bytes are reported too, before the archive is complete,
      // so that a cancel there still keeps the earlier file.
      if (got == 0 && e->next_report != 0) e->next_report = e->read_so_far;
      if (e->packing && *e->packing && e->next_report != 0 && e->read_so_far >= e->next_report) {
        e->next_report = got == 0 ? 0 : e->read_so_far + packing_step;
        if (!(*e->packing)(e->read_so_far)) {
          e->abandoned = true;
          zip_error_set(&e->error, ZIP_ER_READ, ECANCELED);
          return -1;
        }
      }
      return got;
    }
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid |= ZIP_STAT_SIZE;
      st->size = e->size;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&e->error, data, len);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0); return -1;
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
  auto* a = static_cast<ArchiveTarget*>(user);
  switch (cmd) {
    case ZIP_SOURCE_STAT:
      // A new archive: there is nothing to read yet.
      zip_error_set(&a->error, ZIP_ER_READ, ENOENT);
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
        zip_error_set(&a->error, ZIP_ER_WRITE, EIO);
        return -1;
      }
      a->at += len;
      if (a->at > a->size) a->size = a->at;
      return static_cast<zip_int64_t>(len);
    case ZIP_SOURCE_SEEK_WRITE: {
      const zip_int64_t to = zip_source_seek_compute_offset(a->at, a->size, data, len, &a->error);
      if (to < 0) return -1;
      a->at = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(a->at);
    case ZIP_SOURCE_COMMIT_WRITE:
      if (!a->sink->commit()) {
        if (!a->failure->file) *a->failure = {Side::output, a->sink->failure()};
        zip_error_set(&a->error, ZIP_ER_WRITE, EIO);
        return -1;
      }
      a->committed = true;
      return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE: a->sink->discard(); return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&a->error, data, len);
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    default: zip_error_set(&a->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// Adds one entry, compressed, with the fixed date; false on failure.
bool add_entry(zip_t* za, const char* name, EntrySource& source) {
  zip_error_init(&source.error);
  zip_source_t* src = zip_source_function_create(entry_callback, &source, nullptr);
  if (!src) return false;
  const zip_int64_t index = zip_file_add(za, name, src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return false;
  }
  const auto i = static_cast<zip_uint64_t>(index);
  return zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9) == 0 &&
         zip_file_set_dostime(za, i, fixed_dos_time, fixed_dos_date, 0) == 0;
}

}  // namespace

bool kmz_available() { return true; }

RunReport::Failure write_kmz(PositionedSink& out, const std::string& path, ScratchFile& document, std::uint64_t size,
                             const KmzEntries& entries, const PackingHook& packing) {
  // What libzip itself says went wrong, when no file said it first.
  const auto zip_failure = [&](const char* why) {
    return RunReport::Failure{Side::output, {path, FileAction::writing, why}};
  };
  RunReport::Failure failure;
  ArchiveTarget target{&out, &failure, 0, 0, false, {}};
  zip_error_init(&target.error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(archive_callback, &target, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
  if (!za) {
    if (src) zip_source_free(src);
    failure = zip_failure(zip_error_strerror(&error));
    zip_error_fini(&error);
    zip_error_fini(&target.error);
    out.discard();
    return failure;
  }
  zip_error_fini(&error);

  EntrySource doc{[&](char* buf, std::size_t n) { return document.read(buf, n); },
                  [&] { return document.failure(); },
                  Side::output,
                  size,
                  &failure,
                  {}};
  doc.packing = &packing;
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
    failure = zip_failure(zip_strerror(za));
    zip_discard(za);
  } else if (zip_close(za) != 0) {
    if (!failure.file) failure = zip_failure(doc.abandoned ? "the archive was abandoned" : zip_strerror(za));
    zip_discard(za);
  }
  zip_error_fini(&doc.error);
  zip_error_fini(&image.error);
  zip_error_fini(&target.error);
  if (!failure.file && !target.committed) failure = zip_failure("the archive was not completed");
  if (failure.file) out.discard();
  return failure;
}

}  // namespace gridpin
