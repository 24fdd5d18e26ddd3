/*
 * Paints a track sketch with its caption and serves a file's first rows to a table view. One
 * drawing routine does the painting for both the widget, which keeps its own copy of the sketch
 * and repaints from it, and the standalone picture. The table model also holds copies, so new data
 * reaches the screen only through another show call.
 */
#include "look.h"

#include <QPainter>
#include <QPainterPath>

#include "dialogs.h"

namespace gridpin {

void draw_sketch(QPainter& painter, const QRect& area, const TrackSketch& sketch) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const int caption_height = painter.fontMetrics().height() + 2;
  // QRect::bottom() is top + height - 1, hence the + 1: in an area 100 high from 0, a caption 16
  // high covers 84 to 99.
  const QRect caption(area.left(), area.bottom() - caption_height + 1, area.width(), caption_height);
  painter.setPen(QColor(80, 80, 80));
  painter.drawText(caption, Qt::AlignCenter, qtext(sketch.caption()));
  // A square drawing area, so the track keeps its shape.
  const int side = std::max(0, std::min(area.width(), area.height() - caption_height) - 12);
  // The 12 taken off the side leaves 6 above and below, room for the frame 3 outside. An area of
  // 200 by 120 with a caption of 16 gives side 92, left 54, top 6.
  const QRect square(area.left() + (area.width() - side) / 2, area.top() + 6, side, side);
  painter.setPen(QPen(QColor(210, 210, 210), 1));
  painter.drawRect(square.adjusted(-3, -3, 3, 3));
  if (!sketch.empty() && side > 0) {
    auto at = [&](const TrackSketch::Point& p) {
      // Sketch y grows upwards and screen y downwards, so y = 1 lands on the top edge.
      return QPointF(square.left() + p.x * side, square.top() + (1 - p.y) * side);
    };
    QPainterPath path(at(sketch.points.front()));
    for (std::size_t i = 1; i < sketch.points.size(); ++i) path.lineTo(at(sketch.points[i]));
    painter.setPen(QPen(QColor(30, 80, 200), 1.5));
    painter.drawPath(path);
    // The start a green dot, the end a red ring: a track that ends where
    // it began shows both.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 160, 0));
    painter.drawEllipse(at(sketch.points.front()), 4, 4);
    painter.setPen(QPen(QColor(210, 0, 0), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(at(sketch.points.back()), 6, 6);
  }
  painter.restore();
}

QPixmap sketch_picture(const TrackSketch& sketch, QSize size) {
  QPixmap picture(size);
  // A new QPixmap has undefined content until it is filled.
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  draw_sketch(painter, QRect(QPoint(0, 0), size), sketch);
  return picture;
}

TrackView::TrackView(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }

void TrackView::show_sketch(const TrackSketch& sketch) {
  sketch_ = sketch;
  setAccessibleDescription(qtext("The track: " + sketch.caption()));
  update();
}

void TrackView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Base));
  draw_sketch(painter, rect().adjusted(4, 2, -4, -2), sketch_);
}

void FirstRows::show_rows(const std::vector<std::string>& fields, const std::vector<std::vector<std::string>>& rows) {
  // The reset makes an attached view drop its old indexes and ask for the counts again; both
  // vectors must change inside it.
  beginResetModel();
  fields_ = fields;
  rows_ = rows;
  endResetModel();
}

int FirstRows::rowCount(const QModelIndex& parent) const {
  // A table's cells have no children, so a valid parent counts zero.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FirstRows::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant FirstRows::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<std::size_t>(index.column());
  // A row may be shorter than the header: with 3 values under 5 fields, columns 3 and 4 stay
  // blank.
  return column < row.size() ? QVariant(qtext(row[column])) : QVariant();
}

QVariant FirstRows::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return section < static_cast<int>(fields_.size()) ? QVariant(qtext(fields_[static_cast<std::size_t>(section)]))
                                                    : QVariant();
}

}  // namespace gridpin
