/*
 * Shows one label that fills the layout, so its text stays centred however the page is resized.
 */
#include "presentation/screens/coming_soon_page.h"

#include <QLabel>
#include <QVBoxLayout>

ComingSoonPage::ComingSoonPage(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Coming soon"), this);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("font-size: 16px;"));
  layout->addWidget(label);
}
