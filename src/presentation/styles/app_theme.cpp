#include "presentation/styles/app_theme.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStyle>
#include <QStyleFactory>

namespace app_theme {

void registerBundledFonts() {
  // The brand family named by the sign-in screens is served by a bundled free font,
  // falling back to the system sans when the bundle is missing.
  QStringList substitutes;
  const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/brand-regular.otf"));
  if (id >= 0) substitutes << QFontDatabase::applicationFontFamilies(id);
  substitutes << QStringLiteral("DejaVu Sans") << QStringLiteral("Sans Serif");
  QFont::insertSubstitutions(QStringLiteral("TT-Firs-Neue-Regular"), substitutes);
}

QPalette lightPalette() {
  static QPalette palette = QStyleFactory::create(QStringLiteral("Fusion"))->standardPalette();
  return palette;
}

QPalette darkPalette() {
  QPalette p;
  const QColor black(0, 0, 0);
  const QColor surface(30, 30, 30);
  const QColor raised(48, 48, 48);
  const QColor white(255, 255, 255);
  const QColor muted(158, 158, 158);
  p.setColor(QPalette::Window, black);
  p.setColor(QPalette::WindowText, white);
  p.setColor(QPalette::Base, QColor(18, 18, 18));
  p.setColor(QPalette::AlternateBase, surface);
  p.setColor(QPalette::Text, white);
  p.setColor(QPalette::Button, raised);
  p.setColor(QPalette::ButtonText, white);
  p.setColor(QPalette::BrightText, QColor(255, 82, 82));
  p.setColor(QPalette::Highlight, QColor(100, 181, 246));
  p.setColor(QPalette::HighlightedText, black);
  p.setColor(QPalette::ToolTipBase, raised);
  p.setColor(QPalette::ToolTipText, white);
  p.setColor(QPalette::PlaceholderText, muted);
  p.setColor(QPalette::Link, QColor(100, 181, 246));
  p.setColor(QPalette::Light, QColor(80, 80, 80));
  p.setColor(QPalette::Midlight, QColor(64, 64, 64));
  p.setColor(QPalette::Mid, QColor(40, 40, 40));
  p.setColor(QPalette::Dark, QColor(20, 20, 20));
  p.setColor(QPalette::Shadow, black);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(110, 110, 110));
  return p;
}

void apply(bool isDark) {
  const QPalette palette = isDark ? darkPalette() : lightPalette();
  QApplication::setPalette(palette);
  // Platform themes may hand some widget classes palettes of their own, which would win over
  // the application's; every class follows the chosen look instead.
  for (const char* widgetClass : {"QLabel", "QLineEdit", "QTextEdit", "QPlainTextEdit", "QAbstractItemView",
                                  "QAbstractButton", "QPushButton", "QToolButton", "QCheckBox", "QRadioButton",
                                  "QComboBox", "QAbstractSpinBox", "QMenu", "QMenuBar", "QHeaderView", "QTabBar",
                                  "QMessageBox", "QToolTip", "QGroupBox", "QScrollBar"})
    QApplication::setPalette(palette, widgetClass);
}

}  // namespace app_theme
