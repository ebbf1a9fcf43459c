#pragma once
// "Create 10 workers" of the Flash bid tab: asks HiveOS for ten workers through the workers
// repository and tells the outcome in a notice.

#include <qcoro/qcorotask.h>

class QWidget;

namespace worker_creation {

inline constexpr const char* kSaved = "Data saved successfully!";
inline constexpr const char* kFailed = "Error loading data!";
inline constexpr const char* kSettingsMissing = "Enter the Hive API token and the Farm ID in Settings first.";

// `anchor` is any widget of the window; the notice still shows when `anchor` is gone by then.
QCoro::Task<void> saveWorkers(QWidget* anchor);

}  // namespace worker_creation
