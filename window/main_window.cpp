#include "main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStringListModel>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include "dialogs.h"
#include "gridpin/paths.h"
#include "gridpin/typed_path.h"
#include "gridpin/window_texts.h"
#include "look.h"
#include "output_options.h"
#include "run_progress.h"

namespace gridpin {

MainWindow::MainWindow(Dialogs& dialogs, WindowOptions options)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), dialogs_(dialogs), options_(std::move(options)) {
  build_controls();
  Form_Load();
  connect_controls();
}

MainWindow::~MainWindow() {
  // The controls go only after this part of the window, and a box that
  // loses the focus as they go would still settle itself here.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void MainWindow::Form_Load() {
  // The model reads the settings and says what every control shows.
  model_ = std::make_unique<WindowModel>(dialogs_, static_cast<WindowView&>(*this), options_);
  model_->Form_Load();
  QString help = qtext(help_text());
  help.replace("\r\n", "\n");
  Text2->setPlainText(help);
  Text1->setCursorPosition(0);
  // Where the window was last time, when that is remembered.
  if (const Preferences* p = model_->preferences())
    if (const auto where = p->read("window"))
      restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*where)));
  Command1->setFocus();
}

ListBox* MainWindow::box_of(Box box) const {
  switch (box) {
    case Box::LAT_COL: return LAT_COL;
    case Box::LON_COL: return LON_COL;
    case Box::ELEV_COL: return ELEV_COL;
    case Box::NAME_COL: return NAME_COL;
    case Box::ICON_COL: return ICON_COL;
    case Box::LINE_WID: return LINE_WID;
  }
  return nullptr;
}

void MainWindow::connect_controls() {
  auto* open = new QShortcut(QKeySequence::Open, this);
  connect(open, &QShortcut::activated, browse_csv, &QPushButton::click);
  auto* keys = new QShortcut(QKeySequence::HelpContents, this);
  connect(keys, &QShortcut::activated, this, [this] { model_->show_keys(); });
  auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
  connect(quit, &QShortcut::activated, this, &QWidget::close);
  connect(browse_csv, &QPushButton::clicked, this, &MainWindow::browse_csv_Click);
  browse_csv->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(browse_csv, &QWidget::customContextMenuRequested, this, [this] { show_recent_menu(); });
  browse_csv->installEventFilter(this);
  connect(LINE_COL, &DropDownBox::DropDown, this, &MainWindow::LINE_COL_DropDown);
  connect(type_point, &QRadioButton::clicked, this, &MainWindow::type_point_Click);
  connect(type_line, &QRadioButton::clicked, this, &MainWindow::type_line_Click);
  connect(type_both, &QRadioButton::clicked, this, &MainWindow::type_both_Click);
  connect(Command1, &QPushButton::clicked, this, &MainWindow::Command1_Click);
  connect(opt_tess, &QCheckBox::toggled, this, [this](bool ticked) {
    if (!showing_) model_->set_opt_tess(ticked);
  });
  output_options->connect_to(*model_);

  for (Box which : choice_boxes) {
    ListBox* box = box_of(which);
    connect(box, &QComboBox::currentIndexChanged, this, [this, which](int index) {
      if (!showing_) model_->select(which, index);
    });
    // An entry chosen from the drop-down runs the box's handler; one the
    // arrow keys or the wheel pass on the way is only selected, so that
    // "<Browse>" opens no dialog on the way past.
    connect(box, &QComboBox::activated, this, [this, which, box](int index) {
      if (which == Box::ICON_COL && box->stepping()) {
        model_->select(which, index);
        return;
      }
      model_->select(which, index);
      if (which == Box::ICON_COL) ICON_COL_Click();
      if (which == Box::LINE_WID) LINE_WID_Click();
    });
    // Text typed into a box counts once the user is done with it: Return,
    // or the focus going elsewhere.
    connect(box, &QComboBox::editTextChanged, this, [this, which](const QString& text) {
      if (!showing_) model_->edit(which, utf8(text));
    });
    connect(box->lineEdit(), &QLineEdit::editingFinished, this, [this, which] { model_->settle(which); });
    box->installEventFilter(this);
  }
  LINE_COL->installEventFilter(this);
  LINE_COL->lineEdit()->installEventFilter(this);
  // A multiple-selection list reports no button releases of its own.
  FIELDS->viewport()->installEventFilter(this);
  connect(FIELDS->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            if (showing_) return;
            for (const QItemSelectionRange& r : selected)
              for (int row = r.top(); row <= r.bottom(); ++row) model_->set_described(row, true);
            for (const QItemSelectionRange& r : deselected)
              for (int row = r.top(); row <= r.bottom(); ++row) model_->set_described(row, false);
          });
  connect(Text1, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!showing_) model_->edit_path(utf8(text));
  });
  Text1->installEventFilter(this);
}

void MainWindow::show_recent_menu() {
  fill_recent_menu();
  recent_menu->popup(browse_csv->mapToGlobal(QPoint(0, browse_csv->height())));
}

void MainWindow::fill_recent_menu() {
  recent_menu->clear();
  QAction* choose = recent_menu->addAction("Choose a CSV file\u2026");
  choose->setShortcut(QKeySequence::Open);
  connect(choose, &QAction::triggered, browse_csv, &QPushButton::click);
  recent_menu->addSeparator();
  const std::vector<std::string>& recent = model_->recent_files();
  if (recent.empty()) recent_menu->addAction("No recent files")->setEnabled(false);
  for (std::size_t i = 0; i < recent.size(); ++i) {
    const QString name = qtext(name_part(recent[i])).replace('&', "&&");
    QAction* a = recent_menu->addAction(QString("&%1 %2").arg(i + 1).arg(name));
    a->setToolTip(qtext(recent[i]));
    a->setStatusTip(qtext(recent[i]));
    connect(a, &QAction::triggered, this, [this, i] { model_->choose_recent(i); });
  }
}

void MainWindow::fill_lists() {
  // One step for each list, however wide the header: a list told of its
  // entries one at a time lays itself out again for each.
  QStringList names;
  names.reserve(static_cast<qsizetype>(model_->fields().size()) + 1);
  for (const std::string& field : model_->fields()) names << qtext(field);
  fields_model_->setStringList(names);
  if (model_->entry_count(Box::ICON_COL) > static_cast<position_t>(names.size()))
    names << qtext(model_->entry(Box::ICON_COL, static_cast<position_t>(names.size())));
  icon_model_->setStringList(names);
  // The icon list drops down whole, so that its "<Browse>" entry is in
  // sight without scrolling however many fields there are.
  ICON_COL->setMaxVisibleItems(std::max(16, std::min(ICON_COL->count(), 60)));
  if (LINE_WID->count() != model_->entry_count(Box::LINE_WID)) {
    LINE_WID->clear();
    for (position_t i = 0; i < model_->entry_count(Box::LINE_WID); ++i)
      LINE_WID->addItem(qtext(model_->entry(Box::LINE_WID, i)));
  }
  names.resize(static_cast<qsizetype>(model_->fields().size()));
  FIELDS->clear();
  FIELDS->addItems(names);
}

void MainWindow::redraw(unsigned parts) {
  const bool was_showing = showing_;
  showing_ = true;
  const WindowModel& m = *model_;
  if (parts & part::path) {
    Text1->setText(qtext(m.path_text()));
    Text1->setCursorPosition(0);
    Text1->setToolTip(qtext(m.path_tooltip()));
    setWindowTitle(qtext(m.caption()));
  }
  if (parts & part::lists) fill_lists();
  if (parts & part::boxes)
    for (Box which : choice_boxes) show_box(box_of(which), m, which);
  if (parts & part::fields) show_fields();
  if (parts & part::type) {
    QRadioButton* const chosen = m.type() == OutputType::both   ? type_both
                                 : m.type() == OutputType::line ? type_line
                                                                : type_point;
    chosen->setChecked(true);
    opt_tess->setChecked(m.opt_tess());
    const std::pair<QWidget*, Control> controls[] = {{opt_tess, Control::opt_tess}, {ICON_COL, Control::ICON_COL},
                                                     {Label6, Control::Label6},     {LINE_COL, Control::LINE_COL},
                                                     {LINE_WID, Control::LINE_WID}, {Label7, Control::Label7},
                                                     {Label8, Control::Label8}};
    for (const auto& [w, c] : controls) w->setEnabled(m.enabled(c));
  }
  if (parts & part::colour) {
    show_line_colour(LINE_COL, m.line_colour_screen());
    LINE_COL->setEditText(qtext(m.line_color()));
  }
  if (parts & part::form) output_options->show_choice(m);
  if (parts & part::look) {
    track->show_sketch(m.sketch());
    rows_model_->show_rows(m.fields(), m.rows());
    // Once a file is read its track says more than the help.
    panel->setCurrentWidget(m.fields().empty() ? static_cast<QWidget*>(Text2) : track);
  }
  if (parts & part::note) {
    const QString note = qtext(m.follow_ground());
    opt_tess->setToolTip(note);
    opt_tess->setAccessibleDescription(note);
    // Drawn apart while it holds, so that it is seen without hovering.
    QFont f = opt_tess->font();
    f.setItalic(!note.isEmpty());
    opt_tess->setFont(f);
  }
  if (parts & part::recent) fill_recent_menu();
  showing_ = was_showing;
}

void MainWindow::show_fields() {
  // The selection in one step: runs of selected entries, one range each.
  const std::vector<bool>& described = model_->described();
  QItemSelection selection;
  const int n = std::min(FIELDS->count(), static_cast<int>(described.size()));
  for (int i = 0; i < n;) {
    if (!described[static_cast<std::size_t>(i)]) {
      ++i;
      continue;
    }
    int end = i;
    while (end + 1 < n && described[static_cast<std::size_t>(end + 1)]) ++end;
    selection.select(FIELDS->model()->index(i, 0), FIELDS->model()->index(end, 0));
    i = end + 1;
  }
  FIELDS->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  // No entry is current, while the selection stays.
  FIELDS->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

void MainWindow::wait(BackgroundRun& run) { wait_with_progress(this, form_, run); }

void MainWindow::close_window() { QTimer::singleShot(0, this, &QWidget::close); }

bool MainWindow::choose_csv(const QString& path) { return model_->choose_csv(utf8(path)); }

void MainWindow::choose_csv_when_shown(const QString& path) {
  if (windowHandle() && windowHandle()->isExposed()) {
    QTimer::singleShot(0, this, [this, path] { choose_csv(path); });
    return;
  }
  pending_path_ = path;
  if (isVisible() && windowHandle()) windowHandle()->installEventFilter(this);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window manager places the window only after it is shown; once it
  // is on screen (its first expose) a message box can centre itself over it.
  if (!pending_path_.isEmpty() && windowHandle()) windowHandle()->installEventFilter(this);
}

void MainWindow::browse_csv_Click() { model_->browse_csv_Click(); }
void MainWindow::FIELDS_MouseUp(int Button) { model_->FIELDS_MouseUp(Button); }
void MainWindow::ICON_COL_Click() { model_->ICON_COL_Click(); }
void MainWindow::LINE_COL_DropDown() { model_->LINE_COL_DropDown(); }
void MainWindow::LINE_WID_Click() { model_->LINE_WID_Click(); }
void MainWindow::type_point_Click() { model_->type_point_Click(); }
void MainWindow::type_line_Click() { model_->type_line_Click(); }
void MainWindow::type_both_Click() { model_->type_both_Click(); }
void MainWindow::Command1_Click() { model_->Command1_Click(); }

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
    windowHandle()->removeEventFilter(this);
    QTimer::singleShot(0, this, [this, path = pending_path_] { choose_csv(path); });
    pending_path_.clear();
  }
  if (watched == FIELDS->viewport() && event->type() == QEvent::MouseButtonRelease) {
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    FIELDS_MouseUp(button == Qt::LeftButton ? 1 : button == Qt::RightButton ? 2 : button == Qt::MiddleButton ? 4 : 0);
  }
  if (watched == LINE_COL->lineEdit() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    LINE_COL->showPopup();
    return true;
  }
  const bool enter_key = event->type() == QEvent::KeyPress &&
                         (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                          static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter) &&
                         (static_cast<QKeyEvent*>(event)->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  // Return in the path box reads the path, and that is all it does: left
  // to go on, it would press Convert once a message about the path closed.
  if (watched == Text1 && enter_key) {
    model_->confirm_typed_path(true);
    return true;
  }
  if (watched == browse_csv && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) {
      show_recent_menu();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress && qobject_cast<ListBox*>(watched)) {
    auto* box = static_cast<ListBox*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (box == LINE_COL && key->key() == Qt::Key_Space) {
      LINE_COL->showPopup();
      return true;
    }
    // Enter on "<Browse>", reached with the arrow keys and no image picked
    // yet, chooses it.
    if (box == ICON_COL && enter_key && model_->entry(Box::ICON_COL, model_->index(Box::ICON_COL)) == browse_entry &&
        model_->selections().global_paddle.empty()) {
      model_->pick(Box::ICON_COL, model_->index(Box::ICON_COL));
      return true;
    }
    // Return in a box settles it and presses Convert. The box's own text
    // field would keep the key where it completes a typed name.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      for (Box which : choice_boxes)
        if (box_of(which) == box) model_->settle(which);
      if (!model_->running()) Command1->click();
      return true;
    }
  }
  if (watched == Text1 && event->type() == QEvent::FocusOut) {
    // A click on "..." or Convert goes on to that button, which deals with
    // the path itself: the dialog replaces it, Convert reads it and asks to
    // check the fields. A window losing the focus to another is no "done".
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    QWidget* const to = QApplication::focusWidget();
    const bool to_button = reason == Qt::MouseFocusReason && (to == browse_csv || to == Command1);
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !to_button)
      // Once the focus has moved, since reading may show a message box.
      QTimer::singleShot(0, this, [this] { model_->confirm_typed_path(false); });
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Return or Enter that no control took presses Convert, as in a dialog;
  // in the path box it only confirms the path.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (!model_->running() && QApplication::focusWidget() != Text1) Command1->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!model_->close_requested()) {
    event->ignore();
    return;
  }
  if (Preferences* p = model_->preferences()) p->write("window", saveGeometry().toBase64().toStdString());
  event->accept();
}

namespace {

// The local files of a drop; none when anything else is in it.
std::vector<std::string> dropped_files(const QMimeData* data) {
  std::vector<std::string> files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    files.push_back(utf8(url.toLocalFile()));
  }
  return files;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (model_->running()) return;
  if (!dropped_files(event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const std::vector<std::string> files = dropped_files(event->mimeData());
  if (model_->running() || files.empty()) return;
  event->acceptProposedAction();
  // The drop ends first: choosing may show a message box, which must not
  // run inside the drag's own event handling. Several files, or a folder,
  // are converted one after another.
  QTimer::singleShot(0, this, [this, files] { model_->choose_files(files); });
}

}  // namespace gridpin
