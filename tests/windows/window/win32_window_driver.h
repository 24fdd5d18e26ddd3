#pragma once
// Driving the Win32 window from a test in its own process, as a user
// drives it: clicks and picks sent to its controls, keys through its own
// keyboard handling, files dropped from Explorer, popup menus answered
// with keys once they are up; the dialogs answered by the model's fake.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types they use.
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fake_dialogs.h"
#include "gridpin/wide_text.h"
#include "win32_window.h"

namespace gridpin::test {

inline std::string utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

/// gridpin-convert.exe of this build with `args`, in `folder`; its exit
/// status.
inline int run_converter(const std::filesystem::path& folder, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + widen(GRIDPIN_PROGRAM_DIR "/gridpin-convert.exe") + L"\"";
  for (const std::string& a : args) line += L" \"" + widen(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.wstring().c_str(), &si, &pi))
    return -1;
  ::WaitForSingleObject(pi.hProcess, 60000);
  DWORD status = 1;
  ::GetExitCodeProcess(pi.hProcess, &status);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return static_cast<int>(status);
}

/// The messages waiting, handled as the program's loop handles them; a
/// quit that a closed window posted among them is taken off too.
inline void pump(Win32Window* w = nullptr) {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    if (w && ::IsWindow(w->hwnd()) && w->translate(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

/// The window with its dialogs answered by the test.
struct Window {
  FakeDialogs dialogs;
  std::unique_ptr<Win32Window> w;
  explicit Window(WindowOptions options = {}) {
    w = std::make_unique<Win32Window>(dialogs, std::move(options), SW_SHOWNOACTIVATE);
  }
  Win32Window* operator->() { return w.get(); }
  HWND at(int id) { return w->control(id); }
  void click(int id) { ::SendMessageW(at(id), BM_CLICK, 0, 0); }
  /// An entry picked in a drop-down box, as its list reports it.
  void pick(int id, int index) {
    ::SendMessageW(at(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessageW(w->hwnd(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(at(id)));
  }
  /// A description entry clicked in or out.
  void describe(int index, bool on) {
    ::SendMessageW(at(Win32Window::id_FIELDS), LB_SETSEL, on ? TRUE : FALSE, index);
    ::SendMessageW(w->hwnd(), WM_COMMAND, MAKEWPARAM(Win32Window::id_FIELDS, LBN_SELCHANGE),
                   reinterpret_cast<LPARAM>(at(Win32Window::id_FIELDS)));
  }
  void right_click_fields() {
    ::SendMessageW(at(Win32Window::id_FIELDS), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
    ::SendMessageW(at(Win32Window::id_FIELDS), WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
  }
  /// Files (or folders) dropped together from Explorer.
  void drop(const std::vector<std::filesystem::path>& files) {
    std::wstring names;
    for (const std::filesystem::path& f : files) names += f.wstring() + L'\0';
    names += L'\0';
    const std::size_t bytes = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GHND, bytes);
    auto* d = static_cast<DROPFILES*>(::GlobalLock(memory));
    d->pFiles = sizeof(DROPFILES);
    d->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(d) + sizeof(DROPFILES), names.data(), names.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    ::SendMessageW(w->hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  }
  void drop(const std::filesystem::path& file) { drop(std::vector<std::filesystem::path>{file}); }
  std::wstring text(int id) {
    std::wstring buf(static_cast<std::size_t>(::GetWindowTextLengthW(at(id))) + 1, L'\0');
    buf.resize(static_cast<std::size_t>(::GetWindowTextW(at(id), buf.data(), static_cast<int>(buf.size()))));
    return buf;
  }
  RECT place(int id) {
    RECT r{};
    ::GetWindowRect(at(id), &r);
    ::MapWindowPoints(nullptr, w->hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
};

/// The control that has the focus: a drop-down box for its own edit field.
inline int focused_id(HWND window) {
  HWND f = ::GetFocus();
  if (f && ::GetParent(f) != window) f = ::GetParent(f);
  return f ? ::GetDlgCtrlID(f) : 0;
}

/// Keys held down while `then` runs, as the keyboard's state says.
template <typename F>
void holding(std::initializer_list<int> keys, F then) {
  BYTE state[256];
  ::GetKeyboardState(state);
  BYTE held[256];
  std::memcpy(held, state, sizeof held);
  for (int k : keys) held[k] |= 0x80;
  ::SetKeyboardState(held);
  then();
  ::SetKeyboardState(state);
}

/// A key as the message loop gets it, through the window's own handling.
inline void key(Win32Window& w, UINT message, WPARAM k, LPARAM flags = 0) {
  MSG msg{::GetFocus(), message, k, flags | 1, 0, {}};
  if (!w.translate(msg)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}
inline void alt(Win32Window& w, wchar_t letter) { key(w, WM_SYSCHAR, letter, LPARAM{1} << 29); }

/// Answers the next popup menu once it is up: records its entries, then
/// presses `keys` in it (VK_DOWN, VK_RIGHT, VK_RETURN, VK_ESCAPE...).
class MenuAnswer {
 public:
  explicit MenuAnswer(HWND owner, std::vector<WPARAM> keys) {
    current() = this;
    owner_ = owner;
    keys_ = std::move(keys);
    timer_ = ::SetTimer(nullptr, 0, 30, &MenuAnswer::look);
  }
  ~MenuAnswer() {
    ::KillTimer(nullptr, timer_);
    current() = nullptr;
  }
  /// The entries of the menu that came up, in order ("" for a separator).
  std::vector<std::wstring> entries;
  bool came_up = false;

 private:
  static MenuAnswer*& current() {
    static MenuAnswer* answer = nullptr;
    return answer;
  }
  static void CALLBACK look(HWND, UINT, UINT_PTR, DWORD) {
    MenuAnswer* self = current();
    HWND menu = ::FindWindowW(L"#32768", nullptr);
    if (!self || self->came_up || !menu || !::IsWindowVisible(menu)) return;
    self->came_up = true;
    if (auto* h = reinterpret_cast<HMENU>(::SendMessageW(menu, MN_GETHMENU, 0, 0))) {
      for (int i = 0, n = ::GetMenuItemCount(h); i < n; ++i) {
        wchar_t text[512] = {};
        ::GetMenuStringW(h, static_cast<UINT>(i), text, 512, MF_BYPOSITION);
        self->entries.emplace_back(text);
      }
    }
    for (WPARAM k : self->keys_) ::PostMessageW(self->owner_, WM_KEYDOWN, k, 0);
  }
  HWND owner_ = nullptr;
  std::vector<WPARAM> keys_;
  UINT_PTR timer_ = 0;
};

}  // namespace gridpin::test
