#include "win32_dialogs.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <string_view>

#include "gridpin/wide_text.h"
#include "gridpin/window_texts.h"

namespace gridpin {

namespace {

// "Description|*.ext" as the common dialogs take it: "Description\0*.ext\0\0".
std::wstring dialog_filter(const std::string& filter) {
  std::wstring f = widen(filter);
  for (wchar_t& c : f)
    if (c == L'|') c = L'\0';
  f.push_back(L'\0');
  f.push_back(L'\0');
  return f;
}

// The extension of the filter's pattern ("kml" of "*.kml"), put on a name
// typed without one.
std::wstring default_extension(const std::string& filter) {
  const std::size_t dot = filter.rfind("*.");
  return dot == std::string::npos ? std::wstring() : widen(filter.substr(dot + 2));
}

std::wstring title_of(const std::string& title) { return widen(title.empty() ? std::string(box_title) : title); }

// Paths past the old 260 characters fit.
constexpr DWORD path_room = 32768;

}  // namespace

std::string Win32Dialogs::open_file(const std::string& filter, const std::string& initial_folder,
                                    const std::string& initial_name) {
  const std::wstring filters = dialog_filter(filter);
  const std::wstring folder = widen(initial_folder);
  std::wstring file = widen(initial_name);
  file.resize(path_room, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner_;
  ofn.lpstrFilter = filters.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = path_room;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!::GetOpenFileNameW(&ofn)) return {};
  return narrow(file.c_str());
}

std::string Win32Dialogs::save_file(const std::string& filter, const std::string& initial_path) {
  const std::wstring filters = dialog_filter(filter);
  const std::wstring extension = default_extension(filter);
  const std::wstring initial = widen(initial_path);
  const std::size_t cut = initial.find_last_of(L"\\/");
  const std::wstring folder = cut == std::wstring::npos ? std::wstring() : initial.substr(0, cut + 1);
  std::wstring file = cut == std::wstring::npos ? initial : initial.substr(cut + 1);
  file.resize(path_room, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner_;
  ofn.lpstrFilter = filters.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = path_room;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!::GetSaveFileNameW(&ofn)) return {};
  return narrow(file.c_str());
}

std::int32_t Win32Dialogs::choose_colour(bool full_open, std::int32_t initial,
                                         const std::array<std::int32_t, 16>& custom) {
  COLORREF colours[16];
  for (std::size_t i = 0; i < 16; ++i) colours[i] = static_cast<COLORREF>(custom[i]);
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.hwndOwner = owner_;
  cc.rgbResult = static_cast<COLORREF>(initial);
  cc.lpCustColors = colours;
  // CC_RGBINIT | CC_SOLIDCOLOR | CC_ANYCOLOR, and CC_FULLOPEN: 0x181, 0x183.
  cc.Flags = CC_RGBINIT | CC_SOLIDCOLOR | CC_ANYCOLOR | (full_open ? CC_FULLOPEN : 0);
  if (!::ChooseColorW(&cc)) return -1;
  return static_cast<std::int32_t>(cc.rgbResult & 0xFFFFFF);
}

void Win32Dialogs::message(const std::string& text, const std::string& title, Icon icon) {
  const UINT kind = icon == Icon::information ? MB_ICONINFORMATION : icon == Icon::warning ? MB_ICONWARNING : 0;
  ::MessageBoxW(owner_, widen(text).c_str(), title_of(title).c_str(), MB_OK | kind);
}

int Win32Dialogs::ask(const std::string& text, const std::string& title, Icon icon,
                      const std::vector<std::string>& buttons) {
  const int last = static_cast<int>(buttons.size()) - 1;
  // A task dialog, where each button says what it does ("Save As…").
  using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
  static const auto task_dialog = reinterpret_cast<TaskDialogIndirectFn>(
      reinterpret_cast<void*>(::GetProcAddress(::LoadLibraryW(L"comctl32.dll"), "TaskDialogIndirect")));
  std::vector<std::wstring> captions;
  for (const std::string& b : buttons) captions.push_back(widen(b));
  if (task_dialog) {
    // The last button is the box's Cancel: Escape and the close box press it.
    const auto id_of = [last](int i) { return i == last ? IDCANCEL : 100 + i; };
    std::vector<TASKDIALOG_BUTTON> list;
    for (int i = 0; i <= last; ++i) list.push_back({id_of(i), captions[static_cast<std::size_t>(i)].c_str()});
    const std::wstring content = widen(text), caption = title_of(title);
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner_;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.pszWindowTitle = caption.c_str();
    config.pszMainIcon = icon == Icon::information ? TD_INFORMATION_ICON
                         : icon == Icon::warning   ? TD_WARNING_ICON
                                                   : nullptr;
    config.pszContent = content.c_str();
    config.cButtons = static_cast<UINT>(list.size());
    config.pButtons = list.data();
    config.nDefaultButton = IDCANCEL;
    int pressed = 0;
    if (SUCCEEDED(task_dialog(&config, &pressed, nullptr, nullptr)))
      return pressed >= 100 && pressed < 100 + last ? pressed - 100 : last;
  }
  // Without a task dialog: the plain box's buttons, in the same order.
  const UINT kind = icon == Icon::information ? MB_ICONINFORMATION : icon == Icon::warning ? MB_ICONWARNING : 0;
  std::wstring shown = widen(text);
  if (buttons.size() == 1) {
    ::MessageBoxW(owner_, shown.c_str(), title_of(title).c_str(), MB_OK | kind);
    return 0;
  }
  shown += L"\r\n";
  for (std::size_t i = 0; i < captions.size(); ++i)
    shown += L"\r\n" + std::wstring(i == 0 ? L"Yes" : i == 1 ? L"No" : L"Cancel") + L": " + captions[i];
  const UINT set = buttons.size() == 2 ? MB_YESNO | MB_DEFBUTTON2 : MB_YESNOCANCEL | MB_DEFBUTTON3;
  const int got = ::MessageBoxW(owner_, shown.c_str(), title_of(title).c_str(), set | kind);
  return got == IDYES ? 0 : got == IDNO ? 1 : last;
}

bool Win32Dialogs::open_path(const std::string& path) {
  const auto done =
      reinterpret_cast<INT_PTR>(::ShellExecuteW(owner_, L"open", widen(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return done > 32;
}

}  // namespace gridpin
