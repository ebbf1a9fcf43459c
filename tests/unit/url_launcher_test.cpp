// Links the program opens come from servers (worker consoles, order pages): only web addresses
// with a host reach the desktop, never a local file, a script or another program's scheme.

#include "infrastructure/services/url_launcher.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

TEST(UrlLauncher, OpensOnlyWebAddressesWithAHost) {
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"https://the-hive.example/farms/1/workers/2/", true},
      {"http://127.0.0.1:8080/hive-console/farms/1/workers/2/", true},
      {"HTTPS://Example.org/x", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<script>1</script>", false},
      {"ftp://example.org/file", false},
      {"mailto:someone@example.org", false},
      {"ssh://example.org", false},
      {"x-scheme-handler://run", false},
      {"http://", false},
      {"https:///path-without-host", false},
      {"/relative/path", false},
      {"", false},
  };
  for (const auto& c : cases) {
    QList<QUrl> opened;
    url_launcher::setOpener([&](const QUrl& url) {
      opened << url;
      return true;
    });
    const QUrl url(QString::fromUtf8(c.url));
    EXPECT_EQ(url_launcher::canLaunch(url), c.opens) << c.url;
    EXPECT_EQ(url_launcher::launch(url), c.opens) << c.url;
    EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.url;
  }
  url_launcher::setOpener({});
}

}  // namespace
