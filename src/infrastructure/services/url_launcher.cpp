/*
 * Checks an address, then hands it to a replaceable opener or to the desktop's default handler.
 */
#include "infrastructure/services/url_launcher.h"

#include <QDesktopServices>

namespace url_launcher {

namespace {
std::function<bool(const QUrl&)>& opener() {
  static std::function<bool(const QUrl&)> custom;
  return custom;
}
}  // namespace

bool canLaunch(const QUrl& url) {
  return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
         !url.host().isEmpty();
}

bool launch(const QUrl& url) {
  if (!canLaunch(url)) return false;
  if (opener()) return opener()(url);
  return QDesktopServices::openUrl(url);
}

void setOpener(std::function<bool(const QUrl&)> custom) { opener() = std::move(custom); }

}  // namespace url_launcher
