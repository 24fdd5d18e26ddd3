// Renders gridpin.svg into the PNG sizes the window and the desktop use.
// Not part of the normal build: run it after changing the SVG, e.g.
//   cmake --build BUILD --target gridpin_render_icons
//   QT_QPA_PLATFORM=offscreen BUILD/bin/gridpin_render_icons window/icons
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: gridpin_render_icons ICON_FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QSvgRenderer svg(folder + "/gridpin.svg");
  if (!svg.isValid()) {
    std::fprintf(stderr, "cannot read %s/gridpin.svg\n", argv[1]);
    return 1;
  }
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    const QString name = QString("%1/gridpin-%2.png").arg(folder).arg(size);
    if (!image.save(name)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  return 0;
}
