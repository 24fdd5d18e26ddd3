#pragma once
// A look at the chosen file: the drawing of its track and its first rows,
// in the panel below the controls, and the drawing in the finished box.

#include <QAbstractTableModel>
#include <QPixmap>
#include <QWidget>

#include "gridpin/first_records.h"

namespace gridpin {

/// Draws `sketch` into `area` of `painter`: the track as a line, its start
/// a green dot, its end a red ring, and below it what it shows ("1,206
/// positions").
void draw_sketch(class QPainter& painter, const QRect& area, const TrackSketch& sketch);
/// The drawing as a picture of `size`, for a message box.
QPixmap sketch_picture(const TrackSketch& sketch, QSize size);

/// The drawing of the track, as large as the widget.
class TrackView final : public QWidget {
  Q_OBJECT
 public:
  explicit TrackView(QWidget* parent);
  void show_sketch(const TrackSketch& sketch);
  const TrackSketch& sketch() const { return sketch_; }

 protected:
  void paintEvent(class QPaintEvent* event) override;

 private:
  TrackSketch sketch_;
};

/// The first rows of the file under its field names, for a table view.
class FirstRows final : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void show_rows(const std::vector<std::string>& fields, const std::vector<std::vector<std::string>>& rows);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<std::string> fields_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace gridpin
