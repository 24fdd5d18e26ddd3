#pragma once
// The one window: the CSV file, its fields, the output type, the path's
// style and the Convert button. The handlers only read the controls into a
// Selections record, call the engine and show what it reports.

#include <QComboBox>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "gridpin/run.h"
#include "gridpin/state.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace gridpin {

class Dialogs;
class OutputOptions;
class TextFileSystem;

/// A drop-down box whose drop-down is a request, not a list: the line
/// colour box opens the colour picker instead.
class DropDownBox final : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override { emit DropDown(); }
 signals:
  void DropDown();
};

struct WindowOptions {
  /// The text-file facility; not owned. Null: the window's own disk files.
  TextFileSystem* fso = nullptr;
  /// Empty: setup.ini beside the program.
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
  /// file it is given: analyses the header and refills the lists.
  void choose_csv(const QString& path);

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
  QComboBox* LAT_COL;
  QLabel* Label5;
  QListWidget* FIELDS;
  QLabel* Label2;
  QComboBox* LON_COL;
  QLabel* Label3;
  QComboBox* ELEV_COL;
  QLabel* Label4;
  QComboBox* NAME_COL;
  QLabel* Label6;
  QComboBox* ICON_COL;
  QLabel* Label7;
  DropDownBox* LINE_COL;
  QLabel* Label8;
  QComboBox* LINE_WID;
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

 private:
  void Form_Load();
  void build_controls();
  void fit_font();
  void set_type_controls(bool tess, bool icon, bool line);
  void show_line_colour(std::int32_t colour);
  RunReport run_with_progress(const Selections& selections);
  void show_report(const RunReport& report);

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
};

/// The help text of the window, its lines joined by CR LF.
const std::string& help_text();

}  // namespace gridpin
