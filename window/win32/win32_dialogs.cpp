/*
 * Shows the Windows dialogs: the common file and colour dialogs, message boxes, task dialogs, and
 * two modal boxes laid out here. For those two, ask_with_sketch or ask_number fills a Box and
 * run_box starts an empty dialog, whose box_proc has lay_out_box measure the text and create the
 * controls. The Box carries data both ways and lives on the caller's stack until the modal call
 * returns. A cancelled or failed dialog gives a neutral answer: an empty path, -1 for a colour, no
 * number, or the index of the last button.
 */
#include "win32_dialogs.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "gridpin/wide_text.h"
#include "gridpin/window_texts.h"
#include "win32_look.h"

namespace gridpin {

namespace {

// "Description|*.ext" as the common dialogs take it: "Description\0*.ext\0\0".
std::wstring dialog_filter(const std::string& filter) {
  // "KML|*.kml" becomes "KML", a null, "*.kml" and two more nulls. The nulls are part of the
  // string's length, so it must be handed on by pointer from this same object, not rebuilt from a
  // C string.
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
  // The search runs from the end, so a "*." in the description is passed over. With no such
  // pattern the result is empty, and save_file then asks for no default extension.
  const std::size_t dot = filter.rfind("*.");
  return dot == std::string::npos ? std::wstring() : widen(filter.substr(dot + 2));
}

std::wstring title_of(const std::string& title) { return widen(title.empty() ? std::string(box_title) : title); }

// Paths past the old 260 characters fit.
constexpr DWORD path_room = 32768;

// The boxes of gridpin's own (the finished box with its drawing, the box
// that asks for a number): a dialog with no controls in its template, made
// in WM_INITDIALOG in the system's message font and measured in it, so that
// the dialog manager gives them Tab, Return and Escape.
struct Box {
  std::wstring title, text;
  std::vector<std::wstring> buttons;  // the sketch box's; the last is Cancel
  // Borrowed: the sketch must outlive run_box.
  const TrackSketch* sketch = nullptr;
  bool number = false;
  // `value` is the number first shown and, once the box ends with IDOK, the number accepted.
  int value = 0, lowest = 0, highest = 0;
  HWND owner = nullptr;
  // Made by lay_out_box and shared by the controls; box_proc deletes it on WM_DESTROY.
  HFONT font = nullptr;
  UINT dpi = 96;
  std::vector<HWND> made;
};

// Answer buttons count up from 100, clear of the controls' ids and of IDOK (1) and IDCANCEL (2),
// so box_proc can tell an answer by its id alone.
constexpr int id_text = 10, id_sketch = 11, id_number = 12, id_arrows = 13, first_button = 100;

// The dialog's template: its style and title, nothing in it.
std::vector<WORD> empty_template(const std::wstring& title) {
  // The words follow the layout of DLGTEMPLATE, so their order is fixed. WS_VISIBLE is left out,
  // as the dialog manager shows the box after WM_INITDIALOG, by when it has its size and controls.
  std::vector<WORD> t;
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  t.push_back(LOWORD(style));
  t.push_back(HIWORD(style));
  t.push_back(0);  // extended style
  t.push_back(0);
  t.push_back(0);  // no items
  for (int i = 0; i < 4; ++i) t.push_back(0);  // x, y, cx, cy: set once measured
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  for (wchar_t c : title) t.push_back(static_cast<WORD>(c));
  // The title's terminating null ends the template: without DS_SETFONT in the style, no font
  // fields follow.
  t.push_back(0);
  return t;
}

SIZE text_size(HDC dc, const std::wstring& text, int wrap_at) {
  // DT_CALCRECT draws nothing and sets the rectangle to the size needed. The text wraps at
  // `wrap_at`, though a single longer word makes the result wider. The font must already be
  // selected into `dc`.
  RECT r{0, 0, wrap_at, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  return SIZE{r.right, r.bottom};
}

HWND make(Box& box, HWND dialog, const wchar_t* kind, const std::wstring& text, DWORD style, int id, RECT at,
          DWORD ex = 0) {
  // Tab moves through the controls in the order they are created, so the order of calls to make()
  // matters.
  HWND h = ::CreateWindowExW(ex, kind, text.c_str(), WS_CHILD | WS_VISIBLE | style, at.left, at.top, at.right - at.left,
                             at.bottom - at.top, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);
  box.made.push_back(h);
  return h;
}

void lay_out_box(Box& box, HWND dialog) {
  // The owner's DPI is used, as the box opens over it. It has to be known before the font is made,
  // and the font before anything is measured.
  box.dpi = dpi_of(box.owner ? box.owner : dialog);
  box.font = message_font(box.dpi);
  HDC dc = ::GetDC(dialog);
  HGDIOBJ old = ::SelectObject(dc, box.font);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  SIZE letters{};
  ::GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
  // The average letter width, rounded to the nearest pixel: 390 pixels for the 52 letters give
  // (390 + 26) / 52 = 8. The floor of 1 keeps the layout from collapsing should measuring yield 0.
  const int cx = std::max(1L, (letters.cx + 26) / 52), cy = std::max(1L, tm.tmHeight);
  const int margin = cx * 2, gap = cx, button_height = cy * 7 / 4;
  // The buttons, as wide as their captions and at least as wide as OK's.
  std::vector<std::wstring> captions = box.number ? std::vector<std::wstring>{L"OK", L"Cancel"} : box.buttons;
  std::vector<int> widths;
  int buttons_width = 0;
  for (const std::wstring& c : captions) {
    SIZE s{};
    ::GetTextExtentPoint32W(dc, c.c_str(), static_cast<int>(c.size()), &s);
    widths.push_back(std::max(static_cast<int>(s.cx) + cx * 4, cx * 12));
    // Gaps count only between buttons. With cx 8, two short captions take the least width of 96
    // each, and 96 + 8 + 96 = 200.
    buttons_width += widths.back() + (widths.size() > 1 ? gap : 0);
  }
  // 180 pixels at 96 DPI, 270 at 144; 0 stands for no picture in the sums below.
  const int picture = box.sketch ? ::MulDiv(180, static_cast<int>(box.dpi), 96) : 0;
  const SIZE said = text_size(dc, box.text, cx * (box.number ? 50 : 56));
  ::SelectObject(dc, old);
  ::ReleaseDC(dialog, dc);

  // Width and height are those of the client area; the frame is added at the end. Picture and text
  // stand side by side, so the taller one sets the body. At 96 DPI with cx 8 and text 448 wide,
  // the width is 16 + 196 + 448 + 16 = 676.
  int width = margin + (picture ? picture + margin : 0) + said.cx + margin;
  int body = std::max<int>(picture, said.cy);
  const int field_height = cy + cy / 2 + 2, field_width = cx * 14;
  if (box.number) {
    width = std::max(width, margin + field_width + margin);
    body = said.cy + gap + field_height;
  }
  // A long row of buttons can be wider than the text, and widens the box.
  width = std::max(width, margin + buttons_width + margin);
  const int height = margin + body + margin + button_height + margin;

  const int text_left = margin + (picture ? picture + margin : 0);
  make(box, dialog, L"STATIC", box.text, SS_LEFT | SS_NOPREFIX, id_text,
       RECT{text_left, margin, text_left + said.cx, margin + said.cy});
  if (box.sketch) {
    HWND view = create_track_view(dialog, id_sketch, WS_VISIBLE, box.sketch);
    ::SendMessageW(view, WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);
    ::MoveWindow(view, margin, margin, picture, picture, FALSE);
    show_sketch(view, box.sketch);
  }
  if (box.number) {
    const int top = margin + said.cy + gap;
    // ES_NUMBER stops letters being typed but not pasted, so number_in checks the text again.
    HWND field = make(box, dialog, L"EDIT", std::to_wstring(box.value), ES_NUMBER | ES_AUTOHSCROLL | WS_TABSTOP,
                      id_number, RECT{margin, top, margin + field_width, top + field_height}, WS_EX_CLIENTEDGE);
    // The empty rectangle will do, as UDS_ALIGNRIGHT places the arrows at the field's right edge
    // once it is their buddy. The buddy is set before the position, which is then written into the
    // field. UDS_NOTHOUSANDS matters to number_in: it would refuse "1,500" at the comma.
    HWND arrows = make(box, dialog, UPDOWN_CLASSW, L"",
                       UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS, id_arrows, RECT{});
    ::SendMessageW(arrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(field), 0);
    ::SendMessageW(arrows, UDM_SETRANGE32, static_cast<WPARAM>(box.lowest), static_cast<LPARAM>(box.highest));
    ::SendMessageW(arrows, UDM_SETPOS32, 0, static_cast<LPARAM>(box.value));
  }
  // The buttons in a row at the bottom right, the last the default.
  int left = width - margin - buttons_width;
  const int top = height - margin - button_height;
  for (std::size_t i = 0; i < captions.size(); ++i) {
    const bool last = i + 1 == captions.size();
    // The last button is IDCANCEL in both boxes, so Escape and the close box press it. In a sketch
    // box with three buttons the ids are 100, 101 and IDCANCEL.
    const int id = box.number ? (last ? IDCANCEL : IDOK) : (last ? IDCANCEL : first_button + static_cast<int>(i));
    // In the number box Return means OK, the first button; in the sketch box it means the last.
    const bool default_button = box.number ? !last : last;
    make(box, dialog, L"BUTTON", captions[i], (default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, id,
         RECT{left, top, left + widths[i], top + button_height});
    left += widths[i] + gap;
  }
  ::SendMessageW(dialog, DM_SETDEFID, box.number ? IDOK : IDCANCEL, 0);

  // The frame around that, centred over the owner.
  RECT frame{0, 0, width, height};
  ::AdjustWindowRectEx(&frame, static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
  // Without an owner, or if its rectangle can't be had, the box is centred in the work area of the
  // screen.
  RECT over{};
  if (!box.owner || !::GetWindowRect(box.owner, &over)) {
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
  }
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  ::SetWindowPos(dialog, nullptr, over.left + (over.right - over.left - w) / 2,
                 over.top + (over.bottom - over.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The number in the field, when it is one within the bounds.
std::optional<int> number_in(const Box& box, HWND dialog) {
  // The whole text must be one number: "12" is taken, while "12a", an empty field, a leading space
  // and a number too large for an int are refused, as is one outside the bounds.
  wchar_t text[32] = {};
  ::GetDlgItemTextW(dialog, id_number, text, 32);
  const std::string digits = narrow(text);
  int v = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || v < box.lowest ||
      v > box.highest)
    return std::nullopt;
  return v;
}

INT_PTR CALLBACK box_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored the pointer. Windows sends other messages before that one,
  // hence the null checks below.
  auto* box = reinterpret_cast<Box*>(::GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      box = reinterpret_cast<Box*>(lp);
      ::SetWindowLongPtrW(dialog, DWLP_USER, lp);
      lay_out_box(*box, dialog);
      // The focus on the field, or on the default button.
      HWND focus = box->number ? ::GetDlgItem(dialog, id_number) : ::GetDlgItem(dialog, IDCANCEL);
      ::SetFocus(focus);
      // With the number selected, typing replaces it.
      if (box->number) ::SendMessageW(focus, EM_SETSEL, 0, -1);
      // FALSE tells the dialog manager that the focus has been set here; TRUE would let it move
      // the focus to its own choice.
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      // Return and Escape also arrive as WM_COMMAND with a zero high word, which equals
      // BN_CLICKED, so they pass. The field's own notifications, such as a change of its text, do
      // not.
      if (HIWORD(wp) != BN_CLICKED || !box) return FALSE;
      if (box->number && id == IDOK) {
        if (const std::optional<int> v = number_in(*box, dialog)) {
          // Stored before the dialog ends, and on OK alone, so a cancelled box leaves the value as
          // it was.
          box->value = *v;
          ::EndDialog(dialog, IDOK);
          return TRUE;
        }
        // Not taken: the field says what it takes, and keeps the focus.
        HWND field = ::GetDlgItem(dialog, id_number);
        // The tip only points at this text, which therefore has to live until SendMessageW
        // returns.
        const std::wstring bounds =
            L"A whole number from " + std::to_wstring(box->lowest) + L" to " + std::to_wstring(box->highest);
        EDITBALLOONTIP tip{};
        tip.cbStruct = sizeof tip;
        tip.pszTitle = L"";
        tip.pszText = bounds.c_str();
        tip.ttiIcon = TTI_NONE;
        ::SendMessageW(field, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip));
        ::SetFocus(field);
        ::SendMessageW(field, EM_SETSEL, 0, -1);
        return TRUE;
      }
      // IDOK gets here from the sketch box alone, where ask_with_sketch counts it as the last
      // button.
      if (id == IDCANCEL || id == IDOK || id >= first_button) {
        ::EndDialog(dialog, id);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DESTROY:
      // The Box is still there, as DialogBoxIndirectParamW hasn't returned yet.
      if (box && box->font) {
        ::DeleteObject(box->font);
        box->font = nullptr;
      }
      return FALSE;
    default: return FALSE;
  }
}

INT_PTR run_box(Box& box) {
  // The call below blocks until EndDialog, so the template and the Box outlive the dialog. It
  // returns the id given to EndDialog, or 0 or -1 if the dialog couldn't be made, which both
  // callers take as a cancel.
  const std::vector<WORD> t = empty_template(box.title);
  return ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(t.data()),
                                   box.owner, box_proc, reinterpret_cast<LPARAM>(&box));
}

}  // namespace

std::string Win32Dialogs::open_file(const std::string& filter, const std::string& initial_folder,
                                    const std::string& initial_name) {
  const std::wstring filters = dialog_filter(filter);
  const std::wstring folder = widen(initial_folder);
  std::wstring file = widen(initial_name);
  // The same buffer carries the suggested name in and the chosen path out, so it is grown to full
  // size with nulls behind the name.
  file.resize(path_room, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner_;
  ofn.lpstrFilter = filters.c_str();
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = path_room;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  // False both for a cancel and for an error.
  if (!::GetOpenFileNameW(&ofn)) return {};
  // c_str() ends the path at its first null; `file` itself is still path_room characters long.
  return narrow(file.c_str());
}

std::string Win32Dialogs::save_file(const std::string& filter, const std::string& initial_path) {
  const std::wstring filters = dialog_filter(filter);
  const std::wstring extension = default_extension(filter);
  const std::wstring initial = widen(initial_path);
  const std::size_t cut = initial.find_last_of(L"\\/");
  // The separator stays with the folder: "C:\walk.kml" splits into "C:\" and "walk.kml", while a
  // bare "C:" would mean the current folder of that drive. A path without a separator is a name
  // alone.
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
  // With OFN_OVERWRITEPROMPT the dialog itself asks before it accepts the name of an existing
  // file.
  ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!::GetSaveFileNameW(&ofn)) return {};
  return narrow(file.c_str());
}

std::int32_t Win32Dialogs::choose_colour(bool full_open, std::int32_t initial,
                                         const std::array<std::int32_t, 16>& custom) {
  // The dialog writes changed custom colours back into this array, so it gets a copy, which is
  // dropped on return.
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
  // The mask leaves 0 to 0xFFFFFF, so no chosen colour can be mistaken for the -1 of a cancel.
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
  // Looked up once, at run time, because older versions of comctl32 lack this function; the result
  // is then null and the plain message box below is used. The library is not released, so the
  // pointer stays valid.
  static const auto task_dialog = reinterpret_cast<TaskDialogIndirectFn>(
      reinterpret_cast<void*>(::GetProcAddress(::LoadLibraryW(L"comctl32.dll"), "TaskDialogIndirect")));
  std::vector<std::wstring> captions;
  for (const std::string& b : buttons) captions.push_back(widen(b));
  if (task_dialog) {
    // The last button is the box's Cancel: Escape and the close box press it.
    const auto id_of = [last](int i) { return i == last ? IDCANCEL : 100 + i; };
    std::vector<TASKDIALOG_BUTTON> list;
    // The list holds pointers into `captions`, which must not change until the dialog has closed.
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
    // With three buttons, id 101 gives 1, and IDCANCEL gives 2, the last. If the task dialog
    // fails, control goes on to the plain box.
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
  // The plain box can't rename its buttons, so the text gains a legend, such as "Yes: " followed
  // by the first caption.
  for (std::size_t i = 0; i < captions.size(); ++i)
    shown += L"\r\n" + std::wstring(i == 0 ? L"Yes" : i == 1 ? L"No" : L"Cancel") + L": " + captions[i];
  // The default is the last button here too: the second of two, the third of three.
  const UINT set = buttons.size() == 2 ? MB_YESNO | MB_DEFBUTTON2 : MB_YESNOCANCEL | MB_DEFBUTTON3;
  const int got = ::MessageBoxW(owner_, shown.c_str(), title_of(title).c_str(), set | kind);
  return got == IDYES ? 0 : got == IDNO ? 1 : last;
}

int Win32Dialogs::ask_with_sketch(const std::string& text, const std::string& title, Icon icon,
                                  const std::vector<std::string>& buttons, const TrackSketch& sketch) {
  // `icon` matters only on this path; in the box below the drawing stands where an icon would.
  if (sketch.empty() || buttons.empty()) return ask(text, title, icon, buttons);
  Box box;
  box.title = title_of(title);
  box.text = widen(text);
  for (const std::string& b : buttons) box.buttons.push_back(widen(b));
  box.sketch = &sketch;
  box.owner = owner_;
  const INT_PTR pressed = run_box(box);
  const int last = static_cast<int>(buttons.size()) - 1;
  // With three buttons, 100 and 101 give 0 and 1; IDCANCEL and a box that couldn't be made give 2.
  return pressed >= first_button && pressed < first_button + last ? static_cast<int>(pressed) - first_button : last;
}

std::optional<int> Win32Dialogs::ask_number(const std::string& text, const std::string& title, int value, int lowest,
                                            int highest) {
  Box box;
  box.title = title_of(title);
  box.text = widen(text);
  box.number = true;
  // The field starts within the bounds: 0 with bounds 1 to 100 starts at 1. std::clamp needs
  // `lowest` to be no more than `highest`.
  box.value = std::clamp(value, lowest, highest);
  box.lowest = lowest;
  box.highest = highest;
  box.owner = owner_;
  if (run_box(box) != IDOK) return std::nullopt;
  return box.value;
}

bool Win32Dialogs::open_path(const std::string& path) {
  const std::wstring target = widen(path);
  SHELLEXECUTEINFOW run{};
  // SEE_MASK_NOCLOSEPROCESS hands over the process handle needed to watch the program start; from
  // then on it is this method's to close.
  run.cbSize = sizeof run;
  // Windows' own box about a missing program is left out: the window says
  // so itself, and offers the folder.
  run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  run.hwnd = owner_;
  run.lpVerb = L"open";
  run.lpFile = target.c_str();
  run.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&run)) return false;
  if (!run.hProcess) return true;  // handed to a program already running
  // Explorer, opening a folder, ends at once with a status of its own.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  // Answered before the exit code is looked at, as Explorer's would otherwise read as a failure.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::CloseHandle(run.hProcess);
    return true;
  }
  // A program that cannot open the file ends at once with a failure; one
  // still running after a moment has opened it. Meanwhile the window is
  // drawn again where it needs to be, and takes no input.
  const ULONGLONG until = ::GetTickCount64() + 2000;
  // Stays STILL_ACTIVE unless the program is found to have ended, and so counts as opened.
  DWORD status = STILL_ACTIVE;
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    if (now >= until) break;
    // The wait is for what remains of the two seconds, so repeated redrawing can't prolong it; the
    // test above keeps the subtraction from going below zero.
    const DWORD woke = ::MsgWaitForMultipleObjects(1, &run.hProcess, FALSE, static_cast<DWORD>(until - now), QS_PAINT);
    // WAIT_OBJECT_0 + 1 means there is painting to do. The process ending, the time running out
    // and a failed wait all leave the loop.
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) ::DispatchMessageW(&msg);
  }
  if (::WaitForSingleObject(run.hProcess, 0) == WAIT_OBJECT_0) ::GetExitCodeProcess(run.hProcess, &status);
  ::CloseHandle(run.hProcess);
  // An exit code of 0 within the time also counts as opened; another code, such as 1, gives false.
  return status == STILL_ACTIVE || status == 0;
}

}  // namespace gridpin
