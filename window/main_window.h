#pragma once
// The one window: the CSV file, its fields, the output type, the path's
// style and the Convert button. The handlers only read the controls into a
// Selections record, call the engine and show what it reports.

#include <QComboBox>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "gridpin/run.h"
#include "gridpin/state.h"

class QCheckBox;
class QEventLoop;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace gridpin {

class Dialogs;
class OutputOptions;
class TextFileSystem;

/// A drop-down list box that the mouse wheel turns only while it has the
/// focus, so that scrolling over the window never changes a choice on the
/// way.
class ListBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;

 protected:
  void wheelEvent(QWheelEvent* event) override;
};

/// A drop-down box whose drop-down is a request, not a list: the line
/// colour box opens the colour picker instead.
class DropDownBox final : public ListBox {
  Q_OBJECT
 public:
  using ListBox::ListBox;
  void showPopup() override { emit DropDown(); }
 signals:
  void DropDown();
};

struct WindowOptions {
  /// The text-file facility; not owned. Null: the window's own disk files.
  TextFileSystem* fso = nullptr;
  /// Empty: the first settings file find_settings_file finds.
  std::string settings_path;
  /// A conversion that lasts longer than this gets a progress dialog.
  std::chrono::milliseconds progress_delay{500};
};

class MainWindow final : public QWidget {
  Q_OBJECT
 public:
  /// Builds the controls and runs Form_Load. `dialogs` must outlive the window.
  explicit MainWindow(Dialogs& dialogs, WindowOptions options = {});
  ~MainWindow() override;

  /// Makes `path` the chosen CSV file, as the browse button does with the
  /// file it is given: analyses the header and refills the lists. False
  /// when the header could not be read (the user has been told why).
  bool choose_csv(const QString& path);
  /// choose_csv once the window is on screen, so that a warning about the
  /// file sits over the window rather than before it.
  void choose_csv_when_shown(const QString& path);

  /// The user's choices as the controls hold them now.
  Selections selections() const;
  /// The header analysis of the file chosen last, and the settings.
  const HeaderInfo& header() const { return header_; }
  const Settings& settings() const { return settings_; }

  /// The colour picker, started on `InitColor` (a screen colour, or 0 for
  /// black) with 16 black custom colours. Returns the chosen screen colour,
  /// or -1 when the user cancelled.
  std::int32_t ShowColorDialog(QWidget* hParent, bool bFullOpen, std::int32_t InitColor);

  // The controls, under the names the conversion knows them by.
  QLineEdit* Text1;
  QPushButton* browse_csv;
  QLabel* Label1;
  ListBox* LAT_COL;
  QLabel* Label5;
  QListWidget* FIELDS;
  QLabel* Label2;
  ListBox* LON_COL;
  QLabel* Label3;
  ListBox* ELEV_COL;
  QLabel* Label4;
  ListBox* NAME_COL;
  QLabel* Label6;
  ListBox* ICON_COL;
  QLabel* Label7;
  DropDownBox* LINE_COL;
  QLabel* Label8;
  ListBox* LINE_WID;
  QRadioButton* type_point;
  QRadioButton* type_line;
  QPushButton* Command1;
  QRadioButton* type_both;
  QCheckBox* opt_tess;
  QPlainTextEdit* Text2;
  /// The output's form, on a small button between the lists and Convert.
  OutputOptions* output_options;

 public slots:
  void browse_csv_Click();
  /// `Button`: 1 left, 2 right, 4 middle.
  void FIELDS_MouseUp(int Button);
  void ICON_COL_Click();
  void LINE_COL_DropDown();
  void LINE_WID_Click();
  void type_point_Click();
  void type_line_Click();
  void type_both_Click();
  void Command1_Click();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Form_Load();
  void build_controls();
  void fit_font();
  void fit_to_screen();
  void set_type_controls(bool tess, bool icon, bool line);
  void show_line_colour(std::int32_t colour);
  QString shown_text(const QComboBox* box) const;
  void settle_box(QComboBox* box);
  void settle_boxes();
  void confirm_typed_path(bool again);
  RunReport run_with_progress(const Selections& selections);
  void show_report(const RunReport& report, const Selections& selections);
  void show_finished(const RunReport& report, const Selections& selections);

  Dialogs& dialogs_;
  WindowOptions options_;
  std::unique_ptr<TextFileSystem> own_fso_;
  TextFileSystem* fso_ = nullptr;
  Settings settings_;
  HeaderInfo header_;
  // What the handlers pick besides the controls' own state.
  std::string global_paddle_;
  std::string icon_file_;  // the picked icon's path, for a KMZ archive
  std::string line_color_;
  std::int16_t line_width_ = 1;

  // The controls sit on `form_`, at the layout's own size, inside a scroll
  // area that only scrolls on a screen too small for the window.
  QScrollArea* scroll_ = nullptr;
  QWidget* form_ = nullptr;
  // The path in Text1 whose header was read last, and whether it could be.
  QString analysed_path_;
  bool analysed_ok_ = false;
  QString pending_path_;
  // A conversion under way: the controls take no input meanwhile, and a
  // close of the window asks to cancel it.
  bool running_ = false;
  std::atomic<bool> cancel_{false};
  std::atomic<bool> paused_{false};
  QEventLoop* progress_loop_ = nullptr;
  bool close_when_stopped_ = false;
};

/// The help text of the window, its lines joined by CR LF.
const std::string& help_text();

}  // namespace gridpin
