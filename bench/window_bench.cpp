// How long the window takes to read a wide header: the lists filled, the
// recognised columns chosen, every field in the description, the look at
// the first rows, for headers of 2 000 to 100 000 fields. Offscreen.
//   build/release/bin/gridpin-window-bench

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "fake_dialogs.h"
#include "main_window.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  gridpin::test::FakeDialogs dialogs;
  for (int fields : {2000, 5000, 10000, 100000}) {
    QByteArray header = "LAT,LON", record = "52.1,4.3";
    for (int i = 2; i < fields; ++i) {
      header += ",FIELD" + QByteArray::number(i);
      record += ",v" + QByteArray::number(i % 10);
    }
    const QString path = dir.filePath(QString("wide%1.csv").arg(fields));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(header + "\r\n" + record + "\r\n" + record + "\r\n");
    file.close();
    gridpin::MainWindow w(dialogs);
    w.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    w.choose_csv(path);
    QApplication::processEvents();
    const qint64 read = timer.elapsed();
    timer.restart();
    w.FIELDS_MouseUp(2);
    QApplication::processEvents();
    std::printf("%7d fields: read and listed in %5lld ms, description inverted in %5lld ms\n", fields,
                static_cast<long long>(read), static_cast<long long>(timer.elapsed()));
  }
  return 0;
}
