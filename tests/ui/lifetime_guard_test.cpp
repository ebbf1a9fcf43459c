// A page left while its request is still running must not be touched when the reply arrives.

#include "infrastructure/net/api_client.h"
#include "presentation/lifetime_guard.h"
#include "support/qt_wait.h"
#include "support/test_peer.h"

#include <QLabel>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

class SlowPage : public QLabel {
 public:
  SlowPage(HttpClient& client, int* callbacks) : callbacks_(callbacks) {
    lifetime::callWhileAlive(
        this, client.get(QStringLiteral("/slow")),
        [this](HttpResponse) {
          ++*callbacks_;
          setText(QStringLiteral("loaded"));
        },
        [this](std::exception_ptr) {
          ++*callbacks_;
          setText(QStringLiteral("failed"));
        });
  }

 private:
  int* callbacks_;
};

// The same page written as its own coroutine with a QPointer checked after the await.
class SlowCoroutinePage : public QLabel {
 public:
  SlowCoroutinePage(HttpClient& client, int* callbacks) : callbacks_(callbacks) { load(client); }

 private:
  QCoro::Task<void> load(HttpClient& client) {
    QPointer<SlowCoroutinePage> self(this);
    try {
      co_await client.get(QStringLiteral("/slow"));
    } catch (...) {
    }
    if (!self) co_return;
    ++*callbacks_;
    setText(QStringLiteral("loaded"));
  }
  int* callbacks_;
};

TEST(LifetimeGuardTest, LeavingAPageMidRequestIsSafe) {
  TestPeer peer;
  peer.script("/api/v1/slow", {200, R"({"rows":[]})", "application/json", std::chrono::milliseconds(300)});
  auto api = std::make_unique<ApiClient>([] { return std::optional<QString>(); }, Endpoints::forMarketUrl(peer.baseUrl()));
  int callbacks = 0;
  {
    auto* page = new SlowPage(*api->client(), &callbacks);
    auto* other = new SlowCoroutinePage(*api->client(), &callbacks);
    delete page;
    delete other;
    // The client itself may go too (a page that owned its own ApiClient).
    api.reset();
  }
  ASSERT_TRUE(test_support::waitUntil([&] { return peer.requestCount() == 2; }));
  QTest::qWait(700);
  EXPECT_EQ(callbacks, 0) << "no callback ran for a dead page";

  // A living page still gets its result.
  auto alive = std::make_unique<ApiClient>([] { return std::optional<QString>(); }, Endpoints::forMarketUrl(peer.baseUrl()));
  SlowPage page(*alive->client(), &callbacks);
  ASSERT_TRUE(test_support::waitUntil([&] { return callbacks == 1; }));
  EXPECT_EQ(page.text(), "loaded");
}

}  // namespace
