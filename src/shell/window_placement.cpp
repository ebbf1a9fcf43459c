/*
 * Turns a stored rectangle into a window that lies within one screen, and writes the rectangle
 * back later. On restore the stored text is read, a screen is chosen and the rectangle is fitted
 * before showing; once the window is shown, its frame is measured and fitted too if it sticks out.
 * Saving and restoring share one preference key and the same JSON fields.
 */
#include "shell/window_placement.h"

#include "foundation/json_text.h"
#include "infrastructure/storage/preferences_store.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <boost/json.hpp>

Q_LOGGING_CATEGORY(lcPlacement, "brimvale.window")

namespace window_placement {

namespace {

struct Saved {
  QRect geometry;
  bool maximized = false;
};

// Text that is not JSON, a missing field or one that is not a number throws inside and ends as no
// saved geometry. Only `maximized` may be absent, and then counts as false.
std::optional<Saved> readSaved(const PreferencesStore& store) {
  const auto text = store.getString(QString::fromLatin1(kPreferenceKey));
  if (!text) return std::nullopt;
  try {
    const auto value = json_text::parse(text->toStdString());
    const auto& object = value.as_object();
    const auto number = [&](const char* key) { return static_cast<int>(object.at(key).to_number<double>()); };
    Saved saved{QRect(number("x"), number("y"), number("width"), number("height")),
                object.contains("maximized") && object.at("maximized").is_bool() && object.at("maximized").get_bool()};
    if (saved.geometry.width() <= 0 || saved.geometry.height() <= 0) return std::nullopt;
    return saved;
  } catch (const std::exception& e) {
    qCWarning(lcPlacement) << "the stored window geometry is not readable; using the default:" << e.what();
    return std::nullopt;
  }
}

QScreen* screenFor(const std::optional<Saved>& saved) {
  if (saved) {
    for (QScreen* screen : QGuiApplication::screens())
      if (screen->availableGeometry().intersects(saved->geometry)) return screen;
  }
  return QGuiApplication::primaryScreen();
}

}  // namespace

QRect fit(const QRect& wanted, const QRect& available) {
  // Shrinking comes first, as std::clamp needs a low bound no greater than the high one.
  // QRect::right() is left + width - 1, hence the + 1: a window 1440 wide wanted at x 1800, on an
  // area 1920 wide from 0, gets a highest left of 1919 + 1 - 1440 = 480.
  QRect out(wanted.topLeft(), wanted.size().boundedTo(available.size()));
  out.moveLeft(std::clamp(out.left(), available.left(), available.right() + 1 - out.width()));
  out.moveTop(std::clamp(out.top(), available.top(), available.bottom() + 1 - out.height()));
  return out;
}

QRect initial(const QRect& available, const std::optional<QRect>& saved) {
  if (saved) return fit(*saved, available);
  QRect centred(QPoint(), kDefaultSize.boundedTo(available.size()));
  centred.moveCenter(available.center());
  return fit(centred, available);
}

void restoreAndShow(QWidget* window, const PreferencesStore& store) {
  const auto saved = readSaved(store);
  QScreen* screen = screenFor(saved);
  const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(), kDefaultSize);
  const QRect geometry = initial(available, saved ? std::optional<QRect>(saved->geometry) : std::nullopt);
  window->resize(geometry.size());
  window->move(geometry.topLeft());
  if (saved && saved->maximized) window->showMaximized();
  else window->show();
  // The frame the window manager adds is known only now; keep the whole frame on the screen.
  const QRect frame = window->frameGeometry();
  if (!window->isMaximized() && !available.contains(frame)) {
    // The frame is fitted as a whole and its borders taken off again, because resize() takes the
    // size without the frame while move() places the frame's corner.
    const QSize decoration = frame.size() - window->size();
    const QRect inner = fit(QRect(frame.topLeft(), frame.size()), available);
    window->resize(inner.size() - decoration);
    window->move(inner.topLeft());
  }
}

void save(const QWidget* window, PreferencesStore& store) {
  const QRect normal = window->isMaximized() ? window->normalGeometry() : window->geometry();
  // move() places the frame's corner on restore, so that corner is what gets stored; storing the
  // inner one would shift the window by its title bar at each start.
  const QPoint framePosition = window->isMaximized() ? normal.topLeft() : window->frameGeometry().topLeft();
  boost::json::object object;
  object["x"] = framePosition.x();
  object["y"] = framePosition.y();
  object["width"] = normal.width();
  object["height"] = normal.height();
  object["maximized"] = window->isMaximized();
  auto writing = store.setString(QString::fromLatin1(kPreferenceKey), json_text::writeQ(object));
  // The write of a plain key completes at once; the task only reports its outcome.
  [](QCoro::Task<void> task) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (const std::exception& e) {
      qCWarning(lcPlacement) << "could not store the window geometry:" << e.what();
    }
  }(std::move(writing));
}

}  // namespace window_placement
