#pragma once
// Where the main window opens: where the person left it, or a comfortable default size, and
// in either case wholly inside the screen's available area (a screen may have shrunk or gone
// since, and a window taller than the screen hides its own buttons).

#include <QRect>
#include <optional>

class PreferencesStore;
class QWidget;

namespace window_placement {

inline constexpr const char* kPreferenceKey = "window_geometry";
inline constexpr QSize kDefaultSize{1440, 900};

// `wanted` made to fit `available`: shrunk where it is larger, then moved inside.
QRect fit(const QRect& wanted, const QRect& available);
// The first geometry: the saved one fitted, or the default size fitted and centred.
QRect initial(const QRect& available, const std::optional<QRect>& saved);

// Places `window` on its screen from the stored geometry and shows it (maximized when it was).
void restoreAndShow(QWidget* window, const PreferencesStore& store);
// Stores the window's normal geometry and whether it is maximized. A failed write is logged:
// the window simply opens at its old place next time.
void save(const QWidget* window, PreferencesStore& store);

}  // namespace window_placement
