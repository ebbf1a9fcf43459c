#pragma once
// Opens web pages in the system browser. Only http and https addresses are ever opened.

#include <QUrl>
#include <functional>

namespace url_launcher {

bool canLaunch(const QUrl& url);
// Returns whether the browser took the address.
bool launch(const QUrl& url);

// Replaces the system browser (tests, or a host without one); an empty function restores it.
void setOpener(std::function<bool(const QUrl&)> opener);

}  // namespace url_launcher
