#pragma once
// Watches the servers feed for the signed-in session: every reload, whichever screen asked for
// it, is checked against the watch list and its "Alert below" limits, and what changed is told
// through the desktop's notifications. When the renter has set it, the feed is also reloaded
// every few minutes: through the servers screen when one is open, so its grid follows, else on
// its own.

#include "infrastructure/services/watch_alert_settings.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

class QWidget;
class RentRepository;
class PreferencesStore;

class WatchlistAlertWatcher : public QObject {
  Q_OBJECT
 public:
  // `home` is the signed-in frame: alerts show from its window, and a servers screen inside it
  // does the automatic reloads.
  explicit WatchlistAlertWatcher(QWidget* home);
  ~WatchlistAlertWatcher() override;

  // The time one "minute" of the reload setting takes (tests shorten it).
  void setMinute(std::chrono::milliseconds minute) { tick_.setInterval(minute); }
  // The alerts told so far in this session (for tests and screen readers), newest last.
  const QStringList& told() const { return told_; }
  // Reloads the feed now, as the automatic reload does; finishes once the reload has ended.
  QCoro::Task<void> reloadNow();

 Q_SIGNALS:
  void alerted(const QString& text);

 private:
  void judge(const GridTable& servers);
  void tell(const std::vector<watch_alerts::Alert>& alerts);
  void onMinute();

  QPointer<QWidget> home_;
  RentRepository& repository_;
  PreferencesStore& store_;
  int observer_ = 0;
  watch_alerts::Tracker tracker_;
  QTimer tick_;
  int quietMinutes_ = 0;
  bool reloading_ = false;
  QStringList told_;
};
