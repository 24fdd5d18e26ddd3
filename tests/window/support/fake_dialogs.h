#pragma once
// The window's dialogs answered as a user would, for the model's tests and
// the Qt window's alike: what it was asked, and what it would have handed
// to the desktop, are kept for the test to look at.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gridpin/dialogs.h"

namespace gridpin::test {

struct Message {
  std::string text;
  std::string title;
  Dialogs::Icon icon;
  std::vector<std::string> buttons;  // a box that offers more than OK
  bool window_shown;  // the window was on screen when it came up
};

class FakeDialogs final : public Dialogs {
 public:
  struct FileRequest {
    std::string filter, folder, name;
  };
  struct ColourRequest {
    bool full_open;
    std::int32_t initial;
    std::array<std::int32_t, 16> custom;
  };

  std::deque<std::string> file_answers;  // none left: the user cancels
  std::deque<std::string> save_answers;  // none left: the user cancels
  std::deque<int> ask_answers;  // none left: the last button
  std::int32_t colour_answer = -1;
  bool desktop_opens = true;
  std::vector<FileRequest> file_requests;
  std::vector<FileRequest> save_requests;  // filter, and the initial path as folder
  std::vector<ColourRequest> colour_requests;
  std::vector<Message> messages;
  std::vector<std::string> opened;
  /// The drawings the boxes showed, one per box (empty for a box without).
  std::vector<TrackSketch> sketches;
  struct NumberRequest {
    std::string text;
    int value, lowest, highest;
  };
  std::deque<std::optional<int>> number_answers;  // none left: the user cancels
  std::vector<NumberRequest> number_requests;
  /// Opening a file (not a folder) fails, as with a program that cannot
  /// open it.
  bool files_open = true;
  /// Asked as each box comes up; unset: the window is on screen.
  std::function<bool()> window_shown;

  std::string open_file(const std::string& filter, const std::string& folder, const std::string& name) override {
    file_requests.push_back({filter, folder, name});
    return next(file_answers);
  }
  std::string save_file(const std::string& filter, const std::string& initial_path) override {
    save_requests.push_back({filter, initial_path, {}});
    return next(save_answers);
  }
  std::int32_t choose_colour(bool full_open, std::int32_t initial,
                             const std::array<std::int32_t, 16>& custom) override {
    colour_requests.push_back({full_open, initial, custom});
    return colour_answer;
  }
  void message(const std::string& text, const std::string& title, Icon icon) override {
    messages.push_back({text, title, icon, {}, shown()});
    sketches.emplace_back();
  }
  int ask(const std::string& text, const std::string& title, Icon icon,
          const std::vector<std::string>& buttons) override {
    return ask_with_sketch(text, title, icon, buttons, TrackSketch());
  }
  int ask_with_sketch(const std::string& text, const std::string& title, Icon icon,
                      const std::vector<std::string>& buttons, const TrackSketch& sketch) override {
    messages.push_back({text, title, icon, buttons, shown()});
    sketches.push_back(sketch);
    if (ask_answers.empty()) return static_cast<int>(buttons.size()) - 1;
    const int answer = ask_answers.front();
    ask_answers.pop_front();
    return answer;
  }
  std::optional<int> ask_number(const std::string& text, const std::string&, int value, int lowest,
                                int highest) override {
    number_requests.push_back({text, value, lowest, highest});
    if (number_answers.empty()) return std::nullopt;
    const std::optional<int> answer = number_answers.front();
    number_answers.pop_front();
    return answer;
  }
  bool open_path(const std::string& path) override {
    opened.push_back(path);
    return desktop_opens && (files_open || path.find('.', path.find_last_of("/\\") + 1) == std::string::npos);
  }

  /// The texts of the boxes shown so far.
  std::vector<std::string> texts() const {
    std::vector<std::string> t;
    for (const Message& m : messages) t.push_back(m.text);
    return t;
  }

 private:
  bool shown() const { return !window_shown || window_shown(); }
  static std::string next(std::deque<std::string>& answers) {
    if (answers.empty()) return {};
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace gridpin::test
