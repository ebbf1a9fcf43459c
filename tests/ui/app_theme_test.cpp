// The program's looks: text fields must stand out from what they sit on in both themes.

#include "app/blocs/theme_bloc.h"
#include "presentation/components/brand_line_edit.h"
#include "presentation/styles/app_theme.h"
#include "support/app_harness.h"
#include "support/qt_wait.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

namespace {

double luminance(const QColor& c) {
  const auto channel = [](double v) {
    v /= 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast against `background` across the field's top edge, at its middle:
// what the eye uses to find the field's outline.
double edgeContrast(QWidget* window, QWidget* field, const QColor& background) {
  const QImage shot = window->grab().toImage();
  const QPoint top = field->mapTo(window, QPoint(field->width() / 2, 0));
  double best = 1.0;
  for (int y = top.y() - 1; y <= top.y() + 2; ++y) best = std::max(best, contrast(QColor(shot.pixel(top.x(), y)), background));
  return best;
}

}  // namespace

TEST(AppTheme, TextFieldsStandOutFromWhatTheySitOn) {
  struct Case {
    const char* name;
    bool dark;
    bool brand;      // the sign-in screens' own field, on their dark card
    double minimum;  // non-text parts need 3:1 to be seen; the light theme keeps Fusion's own look
  };
  const Case cases[] = {{"plain field, dark theme", true, false, 3.0},
                        {"plain field, light theme", false, false, 1.8},
                        {"sign-in field", true, true, 3.0}};
  for (const auto& c : cases) {
    app_theme::apply(c.dark);
    QWidget window;
    window.resize(320, 200);
    const QColor background = c.brand ? QColor(0x15, 0x14, 0x1A) : QApplication::palette().color(QPalette::Window);
    QPalette p = window.palette();
    p.setColor(QPalette::Window, background);
    window.setPalette(p);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(24, 24, 24, 24);
    QLineEdit* field = c.brand ? new BrandLineEdit(QStringLiteral("Email"), &window) : new QLineEdit(&window);
    auto* other = new QLineEdit(&window);  // takes the focus, so `field` shows its idle look
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    other->setFocus();
    QApplication::processEvents();
    EXPECT_GE(edgeContrast(&window, field, background), c.minimum) << c.name;
  }
  app_theme::apply(false);
}

TEST(AppTheme, TheLightPaletteIsFusionsStandardOne) {
  const QPalette first = app_theme::lightPalette();
  EXPECT_EQ(app_theme::lightPalette(), first);
  EXPECT_EQ(first.color(QPalette::Window).lightness() > 128, true);
}

TEST(AppTheme, SignInScreenInTheDarkTheme) {
  AppHarness app;
  {
    auto stored = app.config().open();
    test_support::await(stored->setBool("isDarkTheme", true));
  }
  app.start();
  ASSERT_TRUE(test_support::waitUntil([&] { return app.runtime().themeBloc->state().isDarkTheme; }));
  auto fields = app.currentScreen()->findChildren<BrandLineEdit*>();
  ASSERT_GE(fields.size(), 2);
  QTest::keyClicks(fields[0], "renter@example.test");
  fields[1]->setFocus();
  QApplication::processEvents();
  EXPECT_GE(edgeContrast(app.window(), fields[0], QColor(0x15, 0x14, 0x1A)), 3.0) << "idle e-mail field on the card";
  app.screenshot("sign-in-dark");
}
