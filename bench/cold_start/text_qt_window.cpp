// A second yardstick of the cold-start bench, for information: the least a Qt Widgets program
// does to show a window with one line of text and one text field. Unlike the bare window, it
// starts the font system (fontconfig, the font list, a font engine), which any window with text
// pays for.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("text-qt-window"));
  window.resize(1280, 800);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Login")));
  layout->addWidget(new QLineEdit);
  window.show();
  return app.exec();
}
