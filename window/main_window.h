#pragma once
// The one window: the CSV file, its fields, the output type, the path's
// style and the Convert button, drawn from the window model. Each handler
// passes the user's action on to the model; the model says what to show
// again.

#include <QWidget>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "column_boxes.h"
#include "gridpin/window_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStringListModel;
class QTabWidget;
class QTableView;

namespace gridpin {

class FirstRows;
class OutputOptions;
class TrackView;

class MainWindow final : public QWidget, private WindowView {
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

  /// The user's choices as the window holds them now.
  Selections selections() const { return model_->selections(); }
  /// The header analysis of the file chosen last, and the settings.
  const HeaderInfo& header() const { return model_->header(); }
  const Settings& settings() const { return model_->settings(); }
  const WindowModel& model() const { return *model_; }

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
  /// In Text2's place: the help text, the drawing of the chosen file's
  /// track and its first rows, one at a time.
  QTabWidget* panel;
  TrackView* track;
  QTableView* first_rows;
  /// The recent files, from the "..." button.
  QMenu* recent_menu;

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
  void resizeEvent(QResizeEvent* event) override;

 private:
  // WindowView
  void redraw(unsigned parts) override;
  void wait(BackgroundRun& run) override;
  void close_window() override;

  // layout.cpp
  void build_controls();
  void fit_font();
  void fit_to_screen();
  void lay_out(QSize form);
  QWidget* control(std::string_view name) const;
  // main_window.cpp
  void Form_Load();
  void connect_controls();
  ListBox* box_of(Box box) const;
  void fill_lists();
  void show_fields();
  void show_recent_menu();
  void fill_recent_menu();

  Dialogs& dialogs_;
  WindowOptions options_;
  std::unique_ptr<WindowModel> model_;
  // While the window shows the model's state, what the controls report is
  // the model's own doing, not the user's.
  bool showing_ = false;

  // The controls sit on `form_`, at the layout's own size, inside a scroll
  // area that only scrolls on a screen too small for the window.
  QScrollArea* scroll_ = nullptr;
  QWidget* form_ = nullptr;
  // The controls under their layout names, to place them as the window grows.
  std::vector<std::pair<std::string_view, QWidget*>> placed_;
  // The column lists' entries: one list shared by the four that hold the
  // fields alone, one for the icon list with "<Browse>" after them.
  QStringListModel* fields_model_ = nullptr;
  QStringListModel* icon_model_ = nullptr;
  FirstRows* rows_model_ = nullptr;
  QString pending_path_;
};

}  // namespace gridpin
