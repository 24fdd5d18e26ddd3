#include "win32_console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "gridpin/wide_text.h"
#include "win32_arguments.h"

namespace gridpin {

Utf8Arguments::Utf8Arguments(std::vector<std::string> args) : args_(std::move(args)) {
  for (std::string& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
}

namespace {

// A stream buffer that writes a console in UTF-16. It hands over only
// whole UTF-8 characters: one cut at the end of the buffer waits for its
// remaining bytes.
class ConsoleBuf final : public std::streambuf {
 public:
  explicit ConsoleBuf(HANDLE console) : console_(console) { setp(buf_, buf_ + sizeof buf_); }
  ~ConsoleBuf() override { sync(); }

 protected:
  int_type overflow(int_type c) override {
    if (flush_whole() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return flush_whole(); }

 private:
  // Writes every whole character in the buffer and keeps a cut one.
  int flush_whole() {
    const std::size_t used = static_cast<std::size_t>(pptr() - pbase());
    std::size_t whole = used;
    // Back over the continuation bytes at the end to the lead byte, and
    // keep them all back if the lead byte's character is not complete.
    std::size_t lead = used;
    while (lead > 0 && used - lead < 4 && (static_cast<unsigned char>(buf_[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      const unsigned char b = static_cast<unsigned char>(buf_[lead - 1]);
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (used - (lead - 1) < length) whole = lead - 1;
    }
    const std::wstring text = widen(std::string_view(buf_, whole));
    bool ok = true;
    for (std::size_t at = 0; at < text.size();) {
      DWORD put = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - at, 8192));
      if (!::WriteConsoleW(console_, text.data() + at, want, &put, nullptr) || put == 0) {
        ok = false;
        break;
      }
      at += put;
    }
    const std::size_t kept = used - whole;
    std::memmove(buf_, buf_ + whole, kept);
    setp(buf_, buf_ + sizeof buf_);
    pbump(static_cast<int>(kept));
    return ok ? 0 : -1;
  }

  HANDLE console_;
  char buf_[4096];
};

// The console's code page and modes as the program found them.
struct ConsoleBefore {
  UINT output_cp = 0;
  HANDLE err = INVALID_HANDLE_VALUE;
  DWORD err_mode = 0;
  bool err_mode_changed = false;
  ~ConsoleBefore() {
    if (output_cp != 0) ::SetConsoleOutputCP(output_cp);
    if (err_mode_changed) ::SetConsoleMode(err, err_mode);
  }
};

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

}  // namespace

Utf8Arguments start_win32_console() {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_setmode(_fileno(stdout), _O_BINARY);
  ::_setmode(_fileno(stderr), _O_BINARY);

  static ConsoleBefore before;
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE), err = ::GetStdHandle(STD_ERROR_HANDLE);
  if (is_console(out) || is_console(err)) {
    before.output_cp = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
  }
  // The buffers live as long as the streams, which are flushed after every
  // static object of the program is gone: they are never destroyed.
  if (is_console(out)) std::cout.rdbuf(new ConsoleBuf(out));
  if (is_console(err)) {
    std::cerr.rdbuf(new ConsoleBuf(err));
    std::cerr.setf(std::ios::unitbuf);
    DWORD mode = 0;
    if (::GetConsoleMode(err, &mode) && !(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
        ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      before.err = err;
      before.err_mode = mode;
      before.err_mode_changed = true;
    }
  }

  std::vector<std::string> args = program_arguments(::GetCommandLineW());
  if (args.empty()) args.push_back("gridpin-convert");
  return Utf8Arguments(std::move(args));
}

}  // namespace gridpin
