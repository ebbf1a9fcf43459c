/*
 * Hosts the auction grid over the whole page and keeps the reload operation it hands over, so that
 * refresh() can run it.
 */
#include "presentation/screens/flashbid/flashbid_screen.h"

#include "presentation/screens/flashbid/flashbid_servers_screen.h"

#include <QPointer>
#include <QVBoxLayout>

FlashbidScreen::FlashbidScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("flashbidScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QPointer<FlashbidScreen> self(this);
  servers_ = new FlashbidServersScreen(
      [self](std::function<void()> refresh) {
        // Runs while the grid is still being constructed, before servers_ is assigned.
        if (self) self->refresh_ = std::move(refresh);
      },
      this);
  layout->addWidget(servers_, 1);
}

void FlashbidScreen::refresh() const {
  if (refresh_) refresh_();
}
