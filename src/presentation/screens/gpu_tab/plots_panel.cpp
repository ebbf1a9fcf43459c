/*
 * Builds the two charts and the note under them, and turns each set of orders, or the failure to
 * get one, into a redrawn spend chart. Orders come in two ways, from the panel's own
 * reloadOrders() and from the watch on the shared orders repository, and both end in showOrders().
 * That step adds the coin prices, drops itself if a newer call has begun, and then updates chart
 * and note together. The rig chart is fed by the servers grid, not from here.
 */
#include "presentation/screens/gpu_tab/plots_panel.h"

#include "app/service_registry.h"
#include "infrastructure/repositories/orders_repository.h"
#include "infrastructure/repositories/rent_repository.h"
#include "infrastructure/services/error_text.h"
#include "domain/plots/daily_spend.h"
#include "presentation/screens/gpu_tab/rig_plot.h"
#include "presentation/screens/gpu_tab/spend_plot.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/theme_follow.h"

#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QTimeZone>
#include <QVBoxLayout>

namespace {

daily_spend::Result spendNow(const std::vector<Order>& orders, const daily_spend::UsdRates& rates) {
  // Days are cut in the computer's own time zone and counted back from the moment of the call, so
  // the same orders can give other days later.
  return daily_spend::perDay(orders, rates, QDateTime::currentSecsSinceEpoch(), QTimeZone::systemTimeZone());
}

}  // namespace

PlotsPanel::PlotsPanel(DataGrid* servers, QWidget* parent)
    : QWidget(parent),
      rent_(ServiceRegistry::instance().get<RentRepository>()),
      // The session's orders, which the orders grid reloads through.
      orders_(ServiceRegistry::instance().getShared<HttpOrdersRepository>()) {
  setObjectName(QStringLiteral("plotsPanel"));
  setAccessibleName(QStringLiteral("Plots"));
  rigs_ = new RigPlot(servers, this);
  spend_ = new SpendPlot(this);
  spend_->showSpend(spendNow({}, {}));  // the days, empty, until the orders are in
  note_ = new QLabel(this);
  note_->setObjectName(QStringLiteral("plotsSpendNote"));
  note_->setTextFormat(Qt::PlainText);  // a server's failure text and currency names, never markup
  note_->setWordWrap(true);
  note_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  layout->addWidget(rigs_, 3);
  layout->addWidget(spend_, 2);
  layout->addWidget(note_);

  theme_follow::follow(this, [this] { followTheme(); });

  // The repository is shared and holds this callback, so it goes through a guarded pointer. The
  // task showOrders returns is dropped here, but the coroutine runs on, which is why it takes its
  // arguments by value.
  QPointer<PlotsPanel> self(this);
  ordersWatch_ = orders_->watchOrders([self](const HttpOrdersRepository::Reload& reload) {
    if (self) self->showOrders(reload.orders, reload.failure);
  });
}

PlotsPanel::~PlotsPanel() { orders_->unwatchOrders(ordersWatch_); }

QCoro::Task<void> PlotsPanel::reloadOrders() {
  // The panel may be destroyed while the request runs. After the await only locals may be touched
  // until self is checked, and the local shared pointer keeps the repository alive until then.
  QPointer<PlotsPanel> self(this);
  std::shared_ptr<HttpOrdersRepository> repository = orders_;
  std::vector<Order> orders;
  QString failure;
  try {
    QCoro::Task<std::vector<Order>> fetching = repository->fetchOrders();
    orders = co_await std::move(fetching);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  co_await showOrders(std::move(orders), std::move(failure));
}

QCoro::Task<void> PlotsPanel::showOrders(std::vector<Order> orders, QString failure) {
  // Numbers the calls so that the last one begun wins: if call 1 still waits for prices when call
  // 2 starts, the counter is 2, and call 1 resumes, sees 1 != 2 and leaves without drawing.
  const int generation = ++ordersGeneration_;
  QPointer<PlotsPanel> self(this);
  RentRepository& rent = rent_;
  Prices prices;
  if (failure.isEmpty()) {
    try {
      // Cached since the servers feed's first load: usually no request at all.
      QCoro::Task<Prices> pricing = rent.prices();
      prices = co_await std::move(pricing);
    } catch (...) {
      failure = errorText(std::current_exception());
    }
  }
  if (!self || generation != self->ordersGeneration_) co_return;
  if (failure.isEmpty()) spend_->showSpend(spendNow(orders, daily_spend::ratesOf(prices)));
  // On a failure the days shown before stay; the note says why they did not change.
  ordersFailure_ = failure;
  // Set after a failure too: it means an attempt has finished, not that orders are there.
  ordersLoaded_ = true;
  showNote();
}

QString PlotsPanel::spendNote() const {
  // A failure hides the list of unpriced currencies, since the chart then still shows an earlier
  // result.
  if (!ordersFailure_.isEmpty()) return QStringLiteral("Orders could not be loaded: ") + ordersFailure_;
  const QStringList& unpriced = spend_->spend().unpricedCurrencies;
  if (!unpriced.isEmpty()) return QStringLiteral("Left out for want of a USD price: orders in ") + unpriced.join(QStringLiteral(", "));
  return {};
}

void PlotsPanel::showNote() {
  const QString note = spendNote();
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
}

void PlotsPanel::followTheme() {
  const bool dark = theme_follow::isDark(this);
  // The theme's own colour: the widget's palette may not have followed the switch yet.
  const QColor background = (dark ? app_theme::darkPalette() : app_theme::lightPalette()).color(QPalette::Window);
  rigs_->applyTheme(dark, background);
  spend_->applyTheme(dark, background);
}
