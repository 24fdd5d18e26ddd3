#pragma once
// The window model with its dialogs answered and its drawing noted by the
// test, over files in memory.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "fake_dialogs.h"
#include "gridpin/memory_file_system.h"
#include "gridpin/typed_path.h"
#include "gridpin/window_model.h"

namespace gridpin::test {

/// Notes what the model asks to be drawn again, and waits for a run as a
/// window would, doing meanwhile what the test says a user does.
class FakeView final : public WindowView {
 public:
  unsigned redrawn = 0;  // every part asked for so far
  int waits = 0;
  bool progress_shown = false;  // a run outlasted its progress delay
  bool closed = false;
  /// Called again and again while a run lasts.
  std::function<void(BackgroundRun&)> while_running;

  void redraw(unsigned parts) override { redrawn |= parts; }
  void wait(BackgroundRun& run) override {
    ++waits;
    if (!run.wait_for(run.progress_delay())) progress_shown = true;
    while (!run.wait_for(std::chrono::milliseconds(2)))
      if (while_running) while_running(run);
  }
  void close_window() override { closed = true; }
};

/// The bytes of a file of tests/window/data.
inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(GRIDPIN_WINDOW_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline constexpr const char* settings_file = "/prog/setup.ini";

/// A window's model, started with `settings` as setup.ini.
struct Window {
  MemoryFileSystem files;
  FakeDialogs dialogs;
  FakeView view;
  std::unique_ptr<WindowModel> model;

  explicit Window(const std::string& settings = {}, TextFileSystem* fso = nullptr, Preferences* preferences = nullptr) {
    if (!settings.empty()) files.files[settings_file] = settings;
    WindowOptions options;
    options.fso = fso ? fso : &files;
    options.preferences = preferences;
    options.settings_path = settings_file;
    options.progress_delay = std::chrono::milliseconds(0);
    model = std::make_unique<WindowModel>(dialogs, view, options);
    model->Form_Load();
  }
  WindowModel* operator->() { return model.get(); }
  WindowModel& operator*() { return *model; }

  /// Puts the fixture `name` in /logs (as `as` when given) and returns its path.
  std::string place(const std::string& name, const std::string& as = {}) {
    const std::string path = "/logs/" + (as.empty() ? name : as);
    files.files[path] = fixture(name);
    return path;
  }
  /// Picks `path` in the file dialog of the browse button.
  void browse(const std::string& path) {
    dialogs.file_answers.push_back(path);
    model->browse_csv_Click();
  }
  /// The written file, or "(no file)".
  std::string file(const std::string& path) const {
    const auto it = files.files.find(path);
    return it == files.files.end() ? "(no file)" : it->second;
  }
};

/// `text` with `path` in it as messages show it, with the platform's own
/// separators.
inline std::string showing(std::string text, const std::string& path) {
  for (std::size_t at = 0; (at = text.find(path, at)) != std::string::npos; at += path.size())
    text.replace(at, path.size(), native_path(path));
  return text;
}

/// The entries of a box, in order.
inline std::vector<std::string> entries(const WindowModel& m, Box box) {
  std::vector<std::string> e;
  for (position_t i = 0; i < m.entry_count(box); ++i) e.emplace_back(m.entry(box, i));
  return e;
}

}  // namespace gridpin::test
