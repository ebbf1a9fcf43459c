// The yardstick of the cold-start bench: the least a Qt Widgets program does to show a window.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare-qt-window"));
  window.resize(1280, 800);
  window.show();
  return app.exec();
}
