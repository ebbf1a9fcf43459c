#include "presentation/styles/app_theme.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <memory>

namespace app_theme {

namespace {

bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// One-line fields draw a line-edit frame; the growing token field is a plain-text edit, whose
// frame is a generic one.
bool isTextFieldFrame(QStyle::PrimitiveElement element, const QWidget* widget) {
  if (element == QStyle::PE_FrameLineEdit) return true;
  return element == QStyle::PE_Frame && widget && (widget->inherits("QPlainTextEdit") || widget->inherits("QTextEdit"));
}

// Fusion draws a text field's outline a shade darker than the window, which on the dark
// theme's black is black: the fields vanish. On dark palettes the outline is a mid grey, the
// highlight colour while the field has the focus.
class AppStyle : public QProxyStyle {
 public:
  AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { setObjectName(QStringLiteral("brimvaleStyle")); }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (!isTextFieldFrame(element, widget) || !option || !isDarkPalette(option->palette))
      return QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool enabled = option->state & State_Enabled;
    const bool focused = option->state & State_HasFocus;
    QColor outline = focused ? option->palette.color(QPalette::Highlight) : fieldOutline(true);
    if (!enabled) outline = outline.darker(160);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(outline, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter->restore();
  }
};

}  // namespace

QColor fieldOutline(bool isDark) { return isDark ? QColor(118, 118, 118) : QColor(161, 165, 174); }

void registerBundledFonts() {
  // Once per process: every registration would add the font again and empty the font caches.
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The brand family named by the sign-in screens is served by a bundled free font,
  // falling back to the system sans when the bundle is missing.
  QStringList substitutes;
  const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/brand-regular.otf"));
  if (id >= 0) substitutes << QFontDatabase::applicationFontFamilies(id);
  substitutes << QStringLiteral("DejaVu Sans") << QStringLiteral("Sans Serif");
  QFont::insertSubstitutions(QStringLiteral("TT-Firs-Neue-Regular"), substitutes);
}

QPalette lightPalette() {
  static const QPalette palette = [] {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return fusion->standardPalette();
  }();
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
  // Text fields and lists stand a step above the black window.
  p.setColor(QPalette::Base, surface);
  p.setColor(QPalette::AlternateBase, raised);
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
  if (!dynamic_cast<AppStyle*>(QApplication::style())) QApplication::setStyle(new AppStyle);  // the application owns it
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
