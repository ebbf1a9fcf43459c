#pragma once
// The secrets audit, run by two tests: one on a session with a keyring, one on a session where
// no keyring answers. A person signs in, saves an API key and a HiveOS token, keeps a template
// with every secret field filled, makes ten HiveOS workers and opens every tab with debug
// logging on, while some calls fail. Then no secret may be found in any file of the preferences
// folder, in any log line or in any notice the person was shown.

#include "app/service_registry.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/repositories/order_templates.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/components/brand_line_edit.h"
#include "presentation/components/token_field.h"
#include "presentation/elements/notices.h"
#include "presentation/screens/flashbid/flashbid_screen.h"
#include "presentation/screens/flashbid/flashbid_servers_screen.h"
#include "presentation/screens/home_screen.h"
#include "presentation/screens/login_screen.h"
#include "presentation/screens/settings_screen.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/log_capture.h"
#include "support/qt_wait.h"

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

namespace secrets_audit {

using test_support::await;
using test_support::waitUntil;

// Every notice the window shows, in the order shown, sampled as the test runs.
class NoticeRecorder {
 public:
  explicit NoticeRecorder(QWidget* window) : window_(window) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { sample(); });
    timer_.start();
  }
  void sample() {
    if (!window_) return;
    const QString now = notices::current(window_);
    if (!now.isEmpty() && now != last_) shown_ << now;
    last_ = now;
    for (const QString& waiting : notices::all(window_))
      if (!seen_.contains(waiting)) seen_ << waiting;
  }
  QStringList shown() const { return shown_; }
  QStringList everything() const { return shown_ + seen_; }

 private:
  QPointer<QWidget> window_;
  QTimer timer_;
  QString last_;
  QStringList shown_, seen_;
};

class Audit : public ::testing::Test {
 protected:
  demo_market_test::Harness market{demo_market_test::testSettings(160)};
  AppHarness app{QString::fromStdString(market.url())};
  const sim::DemoSettings& demo = market.market().settings();
  std::unique_ptr<NoticeRecorder> recorder;

  void SetUp() override {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    test_support::log_capture::start();
  }
  void TearDown() override {
    recorder.reset();
    app.stop();
    test_support::log_capture::stop();
    QLoggingCategory::setFilterRules(QString());
  }

  HomeScreen* home() const { return qobject_cast<HomeScreen*>(app.currentScreen()); }
  LoginScreen* login() const { return qobject_cast<LoginScreen*>(app.currentScreen()); }
  void openTab(int index) {
    home()->tabBar()->setCurrentIndex(index);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(300);
  }
  void fault(boost::json::object rule) { market.market().faults().add(sim::FaultRule::fromJson(rule)); }
  bool noticeSeen(const QString& text, int ms = 15000) {
    return waitUntil([&] { return recorder->everything().contains(text); }, ms);
  }

  // Runs the whole session; returns the secrets it handed to the program.
  QStringList runSession() {
    QStringList secrets;
    app.start();
    recorder = std::make_unique<NoticeRecorder>(app.window());
    EXPECT_NE(login(), nullptr);
    if (!login()) return secrets;

    // Sign in as a person does.
    QTest::keyClicks(login()->emailField(), QString::fromStdString(demo.plain.email));
    QTest::keyClicks(login()->passwordField(), QString::fromStdString(demo.plain.password));
    QTest::keyClick(login()->passwordField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return home() != nullptr; }, 15000)) << "signed in";
    if (!home()) return secrets;
    PreferencesStore& store = *app.runtime().store;
    secrets << QString::fromStdString(demo.plain.password) << store.getString("auth_token").value_or(QString());

    // The API key, the HiveOS token and the farm, through the settings page.
    openTab(6);
    auto* settings = qobject_cast<SettingsPage*>(home()->currentPage());
    EXPECT_NE(settings, nullptr);
    if (!settings) return secrets;
    settings->ormixField()->clear();
    QTest::keyClicks(settings->ormixField(), QString::fromStdString(demo.plain.apiKey));
    QTest::keyClicks(settings->hiveField(), QString::fromStdString(demo.hiveToken));
    QTest::keyClicks(settings->farmField(), QString::number(demo.farmId));
    QTest::mouseClick(settings->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return settings->saveButton()->isEnabled(); }, 15000));
    secrets << QString::fromStdString(demo.plain.apiKey) << QString::fromStdString(demo.hiveToken);

    // A template with every secret field filled.
    boost::json::object data{{"image", "ubuntu"}};
    for (const QString& field : OrderTemplates::secretFields()) {
      const QString value = "tpl-" + field + "-" + QUuid::createUuid().toString(QUuid::Id128);
      data[field.toStdString()] = value.toStdString();
      secrets << value;
    }
    try {
      await(OrderTemplates(store).save("audit", data));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the template was not saved: " << e.what();
    }

    // Ten workers made on HiveOS from the Flash bid tab.
    openTab(1);
    auto* spot = qobject_cast<FlashbidScreen*>(home()->currentPage());
    EXPECT_NE(spot, nullptr);
    if (spot) {
      EXPECT_TRUE(waitUntil([&] { return spot->serversScreen()->firstLoadDone(); }, 15000));
      QTest::mouseClick(spot->serversScreen()->workersButton(), Qt::LeftButton);
      EXPECT_TRUE(noticeSeen("Data saved successfully!")) << recorder->everything().join(" | ").toStdString();
    }
    for (const auto& worker : ServiceRegistry::instance().get<WorkersRepository>().getSavedCredentials())
      secrets << worker.password;

    // Every tab, some of them over failing calls whose messages are shown and logged.
    fault({{"path", "/webapi/marketplace/servers"}, {"status", 500}, {"body", R"({"error": "boom"})"},
           {"content_type", "application/json"}, {"count", 1}});
    fault({{"path", "/marlo-api/marlo/user/offers"}, {"status", 500}, {"body", "down"}, {"count", 1}});
    fault({{"path", "/marlo-api/marlo/offers"}, {"status", 200}, {"body", "{\"items\": ["}, {"count", 1}});
    for (int tab : {0, 1, 2, 3, 4, 5, 6, 0}) openTab(tab);
    QTest::qWait(1000);
    return secrets;
  }

  // Looks for each secret in every file of the preferences folder, every log line and every
  // notice shown; names where it was found.
  void expectFoundNowhere(const QStringList& secrets) {
    QByteArray files;
    QDirIterator it(app.config().path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile file(it.next());
      if (file.open(QIODevice::ReadOnly)) files += file.readAll() + '\n';
    }
    const QString logged = test_support::log_capture::lines().join("\n");
    const QString shown = recorder->everything().join("\n");
    // HiveOS gets its own bearer token and nothing of the marketplace's; the marketplace never
    // gets the HiveOS token.
    const std::string hiveToken = demo.hiveToken;
    int hiveRequests = 0;
    for (const auto& request : market.market().requests().entries()) {
      const bool hive = request.path.rfind("/hive/", 0) == 0;
      hiveRequests += hive;
      const std::string where = request.method + " " + request.path;
      if (hive) {
        EXPECT_TRUE(request.token.empty() && !request.bodyHasToken) << "the sign-in token went to HiveOS: " << where;
        EXPECT_TRUE(request.apiKey.empty()) << "an API key went to HiveOS: " << where;
        EXPECT_EQ(request.authorization, "Bearer " + hiveToken) << where;
      } else {
        EXPECT_EQ(request.authorization.find(hiveToken), std::string::npos) << "the HiveOS token went to " << where;
      }
    }
    EXPECT_GT(hiveRequests, 0) << "the session talked to HiveOS";
    EXPECT_FALSE(logged.isEmpty()) << "debug logging was on";
    for (const QString& secret : secrets) {
      ASSERT_GE(secret.size(), 6) << "a secret too short to search for";
      EXPECT_FALSE(files.contains(secret.toUtf8())) << "in the preferences folder: " << secret.left(4).toStdString() << "…";
      EXPECT_FALSE(logged.contains(secret)) << "in the log: " << secret.left(4).toStdString() << "…";
      EXPECT_FALSE(shown.contains(secret)) << "in a notice: " << secret.left(4).toStdString() << "…";
    }
  }
};

}  // namespace secrets_audit
