// The brimvale program as a person starts it: the built executable with its options and
// environment, in a real X window (Xvfb through xvfb-run), signed in by typing into the sign-in
// screen with xdotool. The demo marketplace runs in this process and tells what the client asked
// for. Options the program cannot use end it at once with exit code 2.
#include "support/demo_market_harness.h"
#include "support/x_screen.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace demo_market_test;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

QString binDir() {
  const QString dir = qEnvironmentVariable("BRIMVALE_BIN_DIR");
  return dir.isEmpty() ? QStringLiteral("build/bin") : dir;
}

QString clientProgram() { return binDir() + QStringLiteral("/brimvale"); }

// The environment of a started client: this one without the client's own variables, plus extras.
QProcessEnvironment clientEnvironment(const std::vector<std::pair<QString, QString>>& extra = {}) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("BRIMVALE_MARKET_URL"));
  env.remove(QStringLiteral("BRIMVALE_CONFIG_DIR"));
  for (const auto& [name, value] : extra) env.insert(name, value);
  return env;
}

// A child process that never outlives the test: killed when the guard goes and, should the test
// process die first, by the kernel (parent-death signal).
class ChildProcess {
 public:
  ChildProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    process_.setProgram(program);
    process_.setArguments(args);
    process_.setProcessEnvironment(env);
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start();
    process_.waitForStarted(10000);
  }
  ~ChildProcess() { kill(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return process_.state() == QProcess::Running; }
  // Waits for the end; false when it still runs after the time.
  bool finished(milliseconds within) { return process_.state() == QProcess::NotRunning || process_.waitForFinished(int(within.count())); }
  int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
  QString standardError() { return QString::fromUtf8(process_.readAllStandardError()); }
  void kill() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
};

// An X display of its own (Xvfb, set up and torn down by xvfb-run -a). xvfb-run keeps the display
// while the command inside it runs; that command prints the display and its auth file and waits
// for its input to end, which happens when this guard goes or this process dies.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    for (int attempt = 0; attempt < 3 && display_.isEmpty(); ++attempt) {
      auto run = std::make_unique<QProcess>();
      run->start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1440x900x24 -nolisten tcp"),
                                              QStringLiteral("sh"), QStringLiteral("-c"),
                                              QStringLiteral("echo \"$DISPLAY $XAUTHORITY\"; exec cat >/dev/null")});
      if (!run->waitForStarted(5000)) return;
      QByteArray line;
      while (!line.contains('\n') && run->waitForReadyRead(15000)) line += run->readAllStandardOutput();
      const QStringList parts = QString::fromUtf8(line).trimmed().split(QLatin1Char(' '));
      if (parts.size() == 2 && parts[0].startsWith(QLatin1Char(':'))) {
        display_ = parts[0];
        authority_ = parts[1];
        run_ = std::move(run);
      } else {
        // Two runs picked the same free display at once: xvfb-run gives up, try again.
        stop(*run);
      }
    }
  }
  ~VirtualDisplay() {
    if (run_) stop(*run_);
  }

  bool ready() const { return !display_.isEmpty(); }
  QProcessEnvironment environment(QProcessEnvironment env) const {
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("XAUTHORITY"), authority_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
  }

  // Runs xdotool on this display; gives its output, or nothing when it failed.
  std::optional<QString> xdotool(const QStringList& args) const {
    QProcess tool;
    tool.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(15000)) {
      tool.kill();
      tool.waitForFinished(2000);
      return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
  }

  QImage grab() const { return x_screen::grab(display_, authority_); }

  // The first shown window with exactly this title, once it shows (10 s at most).
  std::optional<QString> waitForWindowNamed(const QString& title) const {
    for (int i = 0; i < 50; ++i) {
      if (const auto ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QLatin1Char('^') + title + QLatin1Char('$')}))
        return ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
      std::this_thread::sleep_for(milliseconds(200));
    }
    return std::nullopt;
  }

  // Whether the window with this id is no longer shown (10 s at most).
  bool waitForWindowGone(const QString& id) const {
    for (int i = 0; i < 50; ++i) {
      const auto ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".")});
      if (!ids || !ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts).contains(id)) return true;
      std::this_thread::sleep_for(milliseconds(200));
    }
    return false;
  }

  // The program's main window (the splash screen is smaller), once it shows.
  std::optional<QString> waitForMainWindow(milliseconds within) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      if (const auto ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^brimvale$")})) {
        for (const QString& id : ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
          const auto geometry = xdotool({QStringLiteral("getwindowgeometry"), id});
          if (geometry && geometry->contains(QStringLiteral("1440x"))) return id;
        }
      }
      std::this_thread::sleep_for(milliseconds(200));
    }
    return std::nullopt;
  }

 private:
  static void stop(QProcess& run) {
    run.closeWriteChannel();
    if (!run.waitForFinished(10000)) {
      run.terminate();
      run.waitForFinished(5000);
    }
  }

  QString display_, authority_;
  std::unique_ptr<QProcess> run_;
};

// Waits until the marketplace has answered requests that satisfy the check.
bool waitFor(const sim::DemoMarket& market, milliseconds within, const std::function<bool(const std::vector<sim::SeenRequest>&)>& check) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  do {
    if (check(market.requests().entries())) return true;
    std::this_thread::sleep_for(milliseconds(100));
  } while (std::chrono::steady_clock::now() < deadline);
  return check(market.requests().entries());
}

std::string describe(const std::vector<sim::SeenRequest>& seen) {
  std::string out;
  for (const auto& r : seen) out += r.method + " " + r.path + " " + std::to_string(r.status) + (r.token.empty() ? "" : " (token)") + "\n";
  return out.empty() ? "no requests\n" : out;
}

// Waits for the client's window and types the account's e-mail, Tab, the password and Enter into
// it, as a person would (the sign-in screen starts with the e-mail field focused).
void typeSignIn(const VirtualDisplay& display, ChildProcess& client, const sim::DemoAccount& account) {
  ASSERT_TRUE(client.running()) << clientProgram().toStdString();
  const auto window = display.waitForMainWindow(seconds(30));
  ASSERT_TRUE(window) << "no main window; the client said: " << client.standardError().toStdString();
  ASSERT_TRUE(display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *window}));
  ASSERT_TRUE(display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), QString::fromStdString(account.email)}));
  ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
  ASSERT_TRUE(display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), QString::fromStdString(account.password)}));
  ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
}

// One start of the client against the demo marketplace: the client shows its window, a person
// types the demo account's e-mail, Tab, the password and Enter, and the marketplace sees the
// sign-in, then the GPU tab's feeds (the servers feed and the balances) asked for with the new
// token.
void signInThroughTheWindow(Harness& market, const QStringList& args, const QProcessEnvironment& env, const QString& configDir) {
  VirtualDisplay display;
  ASSERT_TRUE(display.ready()) << "xvfb-run could not start a display";
  ChildProcess client(clientProgram(), args, display.environment(env));
  const sim::DemoAccount& account = market.market().settings().plain;
  typeSignIn(display, client, account);
  if (::testing::Test::HasFatalFailure()) return;

  std::string issued;
  ASSERT_TRUE(waitFor(market.market(), seconds(20), [&](const auto& seen) {
    for (const auto& r : seen)
      if (r.path == "/api/v1/sign-in/email" && r.status == 200 && !r.issuedToken.empty()) issued = r.issuedToken;
    return !issued.empty();
  })) << "no sign-in reached the marketplace:\n"
      << describe(market.market().requests().entries());

  auto answeredWithTheNewToken = [&](const std::vector<std::string>& paths, milliseconds within) {
    return waitFor(market.market(), within, [&](const auto& seen) {
      for (const auto& path : paths) {
        bool answered = false;
        for (const auto& r : seen) answered |= r.path == path && r.status == 200 && r.token == issued;
        if (!answered) return false;
      }
      return true;
    });
  };
  EXPECT_TRUE(answeredWithTheNewToken({"/webapi/marketplace/servers", "/webapi/balances"}, seconds(30)))
      << "the GPU tab did not load with the new token:\n"
      << describe(market.market().requests().entries());
  // The preferences went to the chosen folder: the marketplace user id, never the token.
  const QString preferences = QDir(configDir).filePath(QStringLiteral("preferences.json"));
  QByteArray stored;
  const auto deadline = std::chrono::steady_clock::now() + seconds(10);
  while (!stored.contains(QByteArray::number(qint64(account.userId))) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(100));
    QFile file(preferences);
    if (file.open(QIODevice::ReadOnly)) stored = file.readAll();
  }
  EXPECT_TRUE(stored.contains(QByteArray::number(qint64(account.userId)))) << preferences.toStdString() << ": " << stored.toStdString();
  EXPECT_FALSE(stored.contains(QByteArray::fromStdString(issued))) << "the auth token is in the preferences file";
  EXPECT_TRUE(client.running()) << client.standardError().toStdString();
}

}  // namespace

TEST(ClientProcess, SignsInAndLoadsTheGpuTabWithOptionsGivenApart) {
  Harness market(testSettings(200));
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  signInThroughTheWindow(market,
                         {QStringLiteral("--market-url"), QString::fromStdString(market.url()), QStringLiteral("--config-dir"), config.path()},
                         clientEnvironment(), config.path());
}

TEST(ClientProcess, SignsInWithTheMarketplaceFromTheEnvironment) {
  Harness market(testSettings(200));
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  signInThroughTheWindow(market, {QStringLiteral("--config-dir=") + config.path()},
                         clientEnvironment({{QStringLiteral("BRIMVALE_MARKET_URL"), QString::fromStdString(market.url())}}), config.path());
}

// Over https with the demo marketplace's own certificate authority; the option wins over a
// marketplace named in the environment, the preferences folder comes from the environment.
TEST(ClientProcess, SignsInOverHttpsTrustingTheGivenAuthority) {
  QTemporaryDir tls;
  ASSERT_TRUE(tls.isValid());
  auto settings = testSettings(200);
  settings.tls = true;
  settings.tlsDir = tls.path().toStdString();
  Harness market(settings);
  ASSERT_EQ(market.url().rfind("https://", 0), 0u);
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  const QString caCert = QString::fromStdString(market.market().tlsFiles()->caCert);
  signInThroughTheWindow(market,
                         {QStringLiteral("--market-url=") + QString::fromStdString(market.url()), QStringLiteral("--ca-cert"), caCert},
                         clientEnvironment({{QStringLiteral("BRIMVALE_MARKET_URL"), QStringLiteral("http://127.0.0.1:9")},
                                            {QStringLiteral("BRIMVALE_CONFIG_DIR"), config.path()}}),
                         config.path());
}

// Without the authority, the demo marketplace's certificate is not trusted: the client gives up
// in the handshake, the sign-in never reaches the marketplace, and the client keeps running.
TEST(ClientProcess, DoesNotSignInToAnHttpsMarketplaceItDoesNotTrust) {
  QTemporaryDir tls;
  ASSERT_TRUE(tls.isValid());
  auto settings = testSettings(50);
  settings.tls = true;
  settings.tlsDir = tls.path().toStdString();
  Harness market(settings);
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  VirtualDisplay display;
  ASSERT_TRUE(display.ready()) << "xvfb-run could not start a display";
  ChildProcess client(clientProgram(), {QStringLiteral("--market-url"), QString::fromStdString(market.url()), QStringLiteral("--config-dir"), config.path()},
                      display.environment(clientEnvironment()));
  typeSignIn(display, client, market.market().settings().plain);
  if (HasFatalFailure()) return;
  const auto deadline = std::chrono::steady_clock::now() + seconds(20);
  while (market.market().failedTlsHandshakes() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(100));
  EXPECT_GE(market.market().failedTlsHandshakes(), 1) << "the client never tried to connect";
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(market.market().requests().entries().empty()) << describe(market.market().requests().entries());
  EXPECT_TRUE(client.running()) << client.standardError().toStdString();
}

namespace {

struct RefusedStart {
  const char* what;
  QStringList args;
  std::vector<std::pair<QString, QString>> env;
  QString named;  // what the message on stderr must name
};

void expectRefused(const RefusedStart& c) {
  SCOPED_TRACE(c.what);
  QTemporaryDir config;
  ChildProcess client(clientProgram(), c.args + QStringList{QStringLiteral("--config-dir"), config.path()}, clientEnvironment(c.env));
  ASSERT_TRUE(client.finished(seconds(8))) << "the client started instead of refusing";
  EXPECT_EQ(client.exitCode(), 2);
  const QString error = client.standardError();
  EXPECT_TRUE(error.contains(c.named)) << error.toStdString();
}

}  // namespace

// Anything but an absolute http(s) address stops the program at once: exit code 2 and a message
// naming the option, or the variable, on stderr.
TEST(ClientProcess, RefusesAMarketplaceUrlThatIsNotAnAbsoluteHttpUrl) {
  const std::vector<RefusedStart> cases = {
      {"no scheme", {QStringLiteral("--market-url"), QStringLiteral("marketplace.example.com")}, {}, QStringLiteral("--market-url")},
      {"another scheme", {QStringLiteral("--market-url=ftp://127.0.0.1/")}, {}, QStringLiteral("--market-url")},
      {"a relative path", {QStringLiteral("--market-url"), QStringLiteral("/api/v1")}, {}, QStringLiteral("--market-url")},
      {"from the environment", {}, {{QStringLiteral("BRIMVALE_MARKET_URL"), QStringLiteral("not a url")}}, QStringLiteral("BRIMVALE_MARKET_URL")},
  };
  for (const auto& c : cases) expectRefused(c);
}

TEST(ClientProcess, RefusesACertificateFileWithoutACertificate) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto write = [&](const QString& name, const QByteArray& content) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
  };
  const std::vector<RefusedStart> cases = {
      {"empty file", {QStringLiteral("--ca-cert"), write(QStringLiteral("empty.pem"), {})}, {}, QStringLiteral("empty.pem")},
      {"plain text", {QStringLiteral("--ca-cert"), write(QStringLiteral("notes.txt"), "not a certificate\n")}, {}, QStringLiteral("notes.txt")},
      {"a broken certificate block",
       {QStringLiteral("--ca-cert=") + write(QStringLiteral("broken.pem"), "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n")},
       {},
       QStringLiteral("broken.pem")},
      {"no such file", {QStringLiteral("--ca-cert"), dir.filePath(QStringLiteral("missing.pem"))}, {}, QStringLiteral("missing.pem")},
  };
  for (const auto& c : cases) expectRefused(c);
}

namespace {

// Where rows of a colour show on the screen: the middle line of each band of rows painted in
// it, top to bottom. A row colour is drawn half-see-through over the light grid; a pixel counts
// when it is within a few steps of that.
std::vector<int> rowsInColour(const QImage& screen, QColor colour) {
  const double a = colour.alphaF();
  const QColor expected(int(colour.red() * a + 255 * (1 - a)), int(colour.green() * a + 255 * (1 - a)),
                        int(colour.blue() * a + 255 * (1 - a)));
  auto close = [&](QRgb p) {
    return std::abs(qRed(p) - expected.red()) < 12 && std::abs(qGreen(p) - expected.green()) < 12 &&
           std::abs(qBlue(p) - expected.blue()) < 12;
  };
  std::vector<int> bands;
  int start = -1;
  for (int y = 0; y <= screen.height(); ++y) {
    int count = 0;
    if (y < screen.height())
      for (int x = 0; x < screen.width(); x += 4) count += close(screen.pixel(x, y));
    const bool painted = count > 40;  // a row, not a stray pixel
    if (painted && start < 0) start = y;
    if (!painted && start >= 0) {
      bands.push_back((start + y - 1) / 2);
      start = -1;
    }
  }
  return bands;
}


// Clicks at the screen position.
bool click(const VirtualDisplay& display, int x, int y) {
  return bool(display.xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")}));
}

// Waits for the screen to show what `shown` looks for: each step of a walk waits for its outcome,
// so a slow build (sanitizers) takes its time.
bool screenShows(const VirtualDisplay& display, const std::function<bool(const QImage&)>& shown, seconds within = seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + within;
  do {
    if (shown(display.grab())) return true;
    std::this_thread::sleep_for(milliseconds(200));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

void saveScreen(const VirtualDisplay& display, const char* name) {
  if (const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR"); !dir.isEmpty())
    display.grab().save(QDir(dir).filePath(QString::fromLatin1(name)));
}

// The tabs of the 1440-wide window share its width: the centre of the n-th, counted from 0.
int tabCentre(int n) { return 100 + n * 206; }
constexpr int kTabsY = 76;

// Gives the marketplace API key in Settings as a person does: the "Ormix API" field first on the
// page, "Save" under the fields, the green "Settings saved!" notice until it goes. `pageShown`
// recognises the page the walk leaves for it.
void giveApiKeyInSettings(const VirtualDisplay& display, const std::string& key,
                          const std::function<bool(const QImage&)>& pageShown) {
  ASSERT_TRUE(click(display, tabCentre(6), kTabsY));
  ASSERT_TRUE(screenShows(display, [&](const QImage& screen) { return !pageShown(screen); })) << "the settings page did not open";
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_TRUE(click(display, 400, 196));
  ASSERT_TRUE(display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), QString::fromStdString(key)}));
  ASSERT_TRUE(click(display, 720, 393));  // "Save"
  auto noticeShown = [&](const QImage& screen) { return !rowsInColour(screen, QColor(76, 175, 80)).empty(); };
  EXPECT_TRUE(screenShows(display, noticeShown));
  saveScreen(display, "e2e-settings-key.png");
  EXPECT_TRUE(screenShows(display, [&](const QImage& screen) { return !noticeShown(screen); }));
}

}  // namespace

// A person signs in, sees their orders under the servers in the colours of their states, opens a
// spot order and gives it a new price and power limit; the marketplace has them and the orders
// are read again.
TEST(ClientProcess, ShowsTheOrdersInTheirColoursAndEditsOne) {
  auto settings = testSettings(200);
  settings.deploySeconds = 3600;
  Harness market(settings);
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  VirtualDisplay display;
  ASSERT_TRUE(display.ready()) << "xvfb-run could not start a display";
  ChildProcess client(clientProgram(), {QStringLiteral("--market-url"), QString::fromStdString(market.url()), QStringLiteral("--config-dir"), config.path()},
                      display.environment(clientEnvironment()));
  typeSignIn(display, client, market.market().settings().plain);
  if (HasFatalFailure()) return;
  auto ordersAsked = [&] {
    int answered = 0;
    for (const auto& r : market.market().requests().entries()) answered += r.path == "/webapi/marketplace/orders" && r.status == 200;
    return answered;
  };
  ASSERT_TRUE(waitFor(market.market(), seconds(30), [&](const auto&) { return ordersAsked() > 0; }))
      << describe(market.market().requests().entries());

  // Each state in its colour: the seeded orders are, top to bottom, deployed, deploying, paused,
  // offline, failed, two spot orders and one of an unknown state.
  const QColor deployed(0, 255, 9, 178), deploying(255, 140, 0, 178), paused(255, 0, 0, 178), offline(255, 234, 0, 178);
  QImage screen;
  std::vector<int> green, orange, red, yellow;
  const auto deadline = std::chrono::steady_clock::now() + seconds(15);
  do {
    std::this_thread::sleep_for(milliseconds(300));
    screen = display.grab();
    green = rowsInColour(screen, deployed);
    orange = rowsInColour(screen, deploying);
    red = rowsInColour(screen, paused);
    yellow = rowsInColour(screen, offline);
  } while ((green.empty() || orange.empty() || red.empty() || yellow.empty()) && std::chrono::steady_clock::now() < deadline);
  if (const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR"); !dir.isEmpty())
    screen.save(QDir(dir).filePath(QStringLiteral("e2e-gpu-tab-orders.png")));
  ASSERT_FALSE(screen.isNull());
  ASSERT_EQ(orange.size(), 1u);
  ASSERT_EQ(red.size(), 1u);
  ASSERT_EQ(yellow.size(), 1u);
  ASSERT_GE(green.size(), 2u);
  EXPECT_LT(green[0], orange[0]);
  EXPECT_LT(orange[0], red[0]);
  EXPECT_LT(red[0], yellow[0]);

  // The first spot order is the sixth row.
  const int rowHeight = orange[0] - green[0];
  ASSERT_GT(rowHeight, 10);
  const int spotRow = green[0] + 5 * rowHeight;
  const std::string token = market.signIn();
  const auto shown = market.web("/webapi/marketplace/orders", token).at("orders").as_array();
  ASSERT_GE(shown.size(), 6u);
  const auto& spot = shown[5].as_object();
  ASSERT_TRUE(spot.at("flashbid").as_bool());
  const std::int64_t id = spot.at("id").as_int64();
  const double newPrice = spot.at("price").to_number<double>() + 2.5;
  const std::int64_t pl = spot.at("specs").as_object().at("stock_pl").as_array().at(0).as_int64();
  const int asked = ordersAsked();

  // Spot orders are changed with the marketplace API key, which a person gives in Settings.
  auto click = [&](int x, int y) { return ::click(display, x, y); };
  auto screenShows = [&](const std::function<bool(const QImage&)>& shown) { return ::screenShows(display, shown); };
  auto ordersShown = [&](const QImage& screen) { return !rowsInColour(screen, deployed).empty(); };
  giveApiKeyInSettings(display, market.market().settings().plain.apiKey, ordersShown);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(click(100, 76));
  ASSERT_TRUE(screenShows(ordersShown)) << "the GPU tab did not come back";
  std::this_thread::sleep_for(milliseconds(300));

  ASSERT_TRUE(click(200, spotRow));
  ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
  const std::optional<QString> dialog = display.waitForWindowNamed(QStringLiteral("Order actions"));
  if (!dialog) display.grab().save(QDir::temp().filePath(QStringLiteral("brimvale-e2e-no-dialog.png")));
  ASSERT_TRUE(dialog) << "the order actions did not open (screen in the temp folder: brimvale-e2e-no-dialog.png)";
  ASSERT_TRUE(display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *dialog}));
  // The price field has the focus; the power limit is the next field; Enter is "Edit order".
  ASSERT_TRUE(display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), QString::number(newPrice, 'g', 17)}));
  ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
  ASSERT_TRUE(display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), QString::number(pl)}));
  if (const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR"); !dir.isEmpty())
    display.grab().save(QDir(dir).filePath(QStringLiteral("e2e-order-actions.png")));
  ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));

  auto priceAtTheMarketplace = [&] {
    const Reply reply = market.web("/webapi/marketplace/orders", token);
    for (const auto& o : reply.at("orders").as_array())
      if (o.as_object().at("id").as_int64() == id) return o.as_object().at("price").to_number<double>();
    return -1.0;
  };
  const auto until = std::chrono::steady_clock::now() + seconds(20);
  while (priceAtTheMarketplace() != newPrice && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(200));
  if (const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR"); !dir.isEmpty())
    display.grab().save(QDir(dir).filePath(QStringLiteral("e2e-after-edit.png")));
  EXPECT_EQ(priceAtTheMarketplace(), newPrice) << describe(market.market().requests().entries()) << client.standardError().toStdString();
  EXPECT_TRUE(waitFor(market.market(), seconds(20), [&](const auto&) { return ordersAsked() > asked; })) << "the orders are read again after the dialog";

  // Then the first order is cancelled: "Cancel order" is the last button, bottom right.
  const std::int64_t first = shown[0].as_object().at("id").as_int64();
  const int askedBefore = ordersAsked();
  ASSERT_TRUE(screenShows(ordersShown)) << "the reload did not end";
  std::this_thread::sleep_for(milliseconds(300));
  ASSERT_TRUE(click(200, green[0]));
  ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
  const std::optional<QString> again = display.waitForWindowNamed(QStringLiteral("Order actions"));
  ASSERT_TRUE(again) << "the order actions did not open again";
  const std::optional<QString> geometry = display.xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), *again});
  ASSERT_TRUE(geometry);
  auto number = [&](const char* name) {
    for (const QString& line : geometry->split(QLatin1Char('\n')))
      if (line.startsWith(QLatin1String(name) + QLatin1Char('='))) return line.mid(int(std::strlen(name)) + 1).toInt();
    return -1;
  };
  ASSERT_TRUE(click(number("X") + number("WIDTH") - 77, number("Y") + number("HEIGHT") - 30));
  auto stillThere = [&] {
    const Reply reply = market.web("/webapi/marketplace/orders", token);
    for (const auto& o : reply.at("orders").as_array())
      if (o.as_object().at("id").as_int64() == first) return true;
    return false;
  };
  const auto cancelUntil = std::chrono::steady_clock::now() + seconds(20);
  while (stillThere() && std::chrono::steady_clock::now() < cancelUntil) std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(stillThere()) << "the order was not cancelled";
  EXPECT_TRUE(waitFor(market.market(), seconds(20), [&](const auto&) { return ordersAsked() > askedBefore; })) << "the orders are read again";
  std::this_thread::sleep_for(milliseconds(1000));
  if (const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR"); !dir.isEmpty())
    display.grab().save(QDir(dir).filePath(QStringLiteral("e2e-after-cancel.png")));
  EXPECT_TRUE(client.running()) << client.standardError().toStdString();
}

// A person rents the first free server of the grid from the keyboard alone: "Hive OS" with
// generated rig id and password, paid in ORMIX; the order reaches the marketplace and the
// orders are read again.
TEST(ClientProcess, RentsAServerFromTheKeyboard) {
  Harness market(testSettings(200));
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  VirtualDisplay display;
  ASSERT_TRUE(display.ready()) << "xvfb-run could not start a display";
  ChildProcess client(clientProgram(), {QStringLiteral("--market-url"), QString::fromStdString(market.url()), QStringLiteral("--config-dir"), config.path()},
                      display.environment(clientEnvironment()));
  typeSignIn(display, client, market.market().settings().plain);
  if (HasFatalFailure()) return;
  auto answered = [&](const std::string& path) {
    int n = 0;
    for (const auto& r : market.market().requests().entries()) n += r.path == path && r.status == 200;
    return n;
  };
  ASSERT_TRUE(waitFor(market.market(), seconds(30), [&](const auto&) {
    return answered("/webapi/marketplace/servers") > 0 && answered("/webapi/marketplace/orders") > 0;
  })) << describe(market.market().requests().entries());
  std::this_thread::sleep_for(milliseconds(1500));

  // The grid lists the servers as the marketplace sends them: the first free one in ORMIX.
  const std::string token = market.signIn();
  const Reply servers = market.web("/webapi/marketplace/servers", token);
  std::set<std::int64_t> mine;
  for (const auto& id : servers.at("my_servers").as_array()) mine.insert(id.as_int64());
  int index = -1;
  std::int64_t rig = 0;
  const auto& all = servers.at("all_servers").as_array();
  for (std::size_t i = 0; i < all.size() && index < 0; ++i) {
    const auto& s = all[i].as_object();
    bool ormix = false;
    if (const auto* coins = s.if_contains("allowed_coins"))
      for (const auto& c : coins->as_array()) ormix |= c == "ORMIX-Blockchain";
    if (s.at("rented").as_bool() || !ormix || s.at("mrl").as_int64() == 0 || mine.count(s.at("id").as_int64())) continue;
    index = static_cast<int>(i);
    rig = s.at("id").as_int64();
  }
  ASSERT_GE(index, 0);
  const std::size_t ordersBefore = market.web("/webapi/marketplace/orders", token).at("orders").as_array().size();
  const int ordersAsked = answered("/webapi/marketplace/orders");

  auto key = [&](const char* name) { return display.xdotool({QStringLiteral("key"), QString::fromLatin1(name)}).has_value(); };
  // The first row, then down to the chosen one, and Enter.
  ASSERT_TRUE(display.xdotool({QStringLiteral("mousemove"), QStringLiteral("120"), QStringLiteral("222"), QStringLiteral("click"), QStringLiteral("1")}));
  for (int i = 0; i < index; ++i) ASSERT_TRUE(key("Down"));
  ASSERT_TRUE(key("Return"));
  const std::optional<QString> dialog = display.waitForWindowNamed(QStringLiteral("Rent a server"));
  ASSERT_TRUE(dialog) << "the rent dialog did not open";
  ASSERT_TRUE(display.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *dialog}));
  // Template, then Image: "H" picks "Hive OS", which forwards no ports; "Add Port"; the rig id and
  // its generate button; the password and its generate button; Currency: "O" picks ORMIX; Enter.
  for (const char* k : {"Tab", "H", "Tab", "Tab", "Tab", "space", "Tab", "Tab", "space", "Tab", "O"}) {
    ASSERT_TRUE(key(k)) << k;
    std::this_thread::sleep_for(milliseconds(60));
  }
  if (const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR"); !dir.isEmpty())
    display.grab().save(QDir(dir).filePath(QStringLiteral("e2e-rent-dialog.png")));
  ASSERT_TRUE(key("Return"));

  auto rented = [&] {
    const Reply reply = market.web("/webapi/marketplace/orders", token);
    for (const auto& o : reply.at("orders").as_array())
      if (o.at("si").as_int64() == rig) return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + seconds(20);
  while (!rented() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(rented()) << describe(market.market().requests().entries());
  EXPECT_EQ(market.web("/webapi/marketplace/orders", token).at("orders").as_array().size(), ordersBefore + 1);
  EXPECT_TRUE(waitFor(market.market(), seconds(20), [&](const auto&) { return answered("/webapi/marketplace/orders") > ordersAsked; }))
      << "the orders are read again after the dialog closes";
  std::this_thread::sleep_for(milliseconds(1500));
  if (const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR"); !dir.isEmpty())
    display.grab().save(QDir(dir).filePath(QStringLiteral("e2e-after-rent.png")));
  EXPECT_TRUE(client.running());
}

namespace {

// How many lines of the screen are painted in the row colour.
int linesInColour(const QImage& screen, QColor colour) {
  const double a = colour.alphaF();
  const QColor expected(int(colour.red() * a + 255 * (1 - a)), int(colour.green() * a + 255 * (1 - a)),
                        int(colour.blue() * a + 255 * (1 - a)));
  int lines = 0;
  for (int y = 0; y < screen.height(); ++y) {
    int count = 0;
    for (int x = 0; x < screen.width(); x += 4) {
      const QRgb p = screen.pixel(x, y);
      count += std::abs(qRed(p) - expected.red()) < 12 && std::abs(qGreen(p) - expected.green()) < 12 &&
               std::abs(qBlue(p) - expected.blue()) < 12;
    }
    lines += count > 40;
  }
  return lines;
}

}  // namespace

// A person opens "Flash bid": the auction shows with their own bids in green; a bid they place
// elsewhere colours its row after "Update"; the row's menu puts the rig on the watch list and
// opens its bids and its GPU ranges.
TEST(ClientProcess, ShowsTheSpotAuctionWithOwnBidsAndTheRowMenu) {
  Harness market(testSettings(200));
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  VirtualDisplay display;
  ASSERT_TRUE(display.ready()) << "xvfb-run could not start a display";
  ChildProcess client(clientProgram(), {QStringLiteral("--market-url"), QString::fromStdString(market.url()), QStringLiteral("--config-dir"), config.path()},
                      display.environment(clientEnvironment()));
  const sim::DemoAccount& account = market.market().settings().plain;
  typeSignIn(display, client, account);
  if (HasFatalFailure()) return;
  const QColor ownBid(0, 255, 9, 178), watched(4, 127, 23, 178);
  // The GPU tab shows the seeded orders, deployed ones green.
  auto gpuTabShown = [&](const QImage& screen) { return !rowsInColour(screen, ownBid).empty(); };
  ASSERT_TRUE(screenShows(display, gpuTabShown, seconds(30))) << describe(market.market().requests().entries());
  giveApiKeyInSettings(display, account.apiKey, gpuTabShown);
  if (HasFatalFailure()) return;

  auto snapshotsServed = [&] {
    int served = 0;
    for (const auto& r : market.market().requests().entries())
      served += r.path.rfind("/v1/flashbid/snapshot/", 0) == 0 && r.status == 200;
    return served;
  };
  ASSERT_TRUE(click(display, tabCentre(1), kTabsY));
  ASSERT_TRUE(waitFor(market.market(), seconds(20), [&](const auto&) { return snapshotsServed() > 0; }))
      << describe(market.market().requests().entries());
  ASSERT_TRUE(screenShows(display, [&](const QImage& screen) { return !rowsInColour(screen, ownBid).empty(); }))
      << "the seeded own bids are not green";
  std::this_thread::sleep_for(milliseconds(500));
  const int greenBefore = linesInColour(display.grab(), ownBid);
  saveScreen(display, "e2e-flashbid.png");

  // A bid on a free rig among the first rows, through the marketplace's own API.
  const json::object snapshot = market.snapshot(account.apiKey);
  std::string rig;
  int position = 0;
  for (const auto& [key, value] : snapshot) {
    const auto& s = value.as_object();
    if (!openForBidding(s)) continue;
    ++position;
    if (position > 18) break;
    const auto& gpus = s.at("gpus").as_array();
    if (gpus.empty() || gpus.at(0).at("pl").as_array().size() != 2 || s.at("host").as_int64() == account.userId) continue;
    if (s.at("reliability").to_number<double>() < 0.9 || !s.at("bids").as_array().empty()) continue;
    rig = std::string(key);
    json::array oc;
    for (const auto& gpu : gpus) oc.push_back(json::object{{"pl", gpu.at("pl").as_array().at(1)}});
    const json::object order{{"renting_server", rig}, {"price", s.at("min_bid").to_number<double>() * 2 + 1}, {"currency", "ORMIX-Blockchain"},
                             {"image", "hiveos"}, {"oc", oc}, {"env", json::object{{"rig_id", "777"}, {"rig_pass", "pass-777"}}}};
    const auto placed = market.post("/v1/create_flashbid_orders", json::array{order}, market.v1Key(account.apiKey));
    ASSERT_EQ(placed.status, 200) << placed.body;
    ASSERT_EQ(placed.at("created_orders").as_array().size(), 1u) << placed.body;
    break;
  }
  ASSERT_FALSE(rig.empty()) << "no free rig among the first rows";

  // "Update", the icon at the right end of the bar: the new own bid's row turns green.
  const int served = snapshotsServed();
  ASSERT_TRUE(click(display, 1416, 121));
  ASSERT_TRUE(waitFor(market.market(), seconds(20), [&](const auto&) { return snapshotsServed() > served; }));
  ASSERT_TRUE(screenShows(display, [&](const QImage& screen) { return linesInColour(screen, ownBid) >= greenBefore + 15; }))
      << "the new own bid is not green";
  std::this_thread::sleep_for(milliseconds(500));
  // Which row turned green: the lines that are green now and were not.
  const QImage after = display.grab();
  saveScreen(display, "e2e-flashbid-after-bid.png");
  std::vector<int> bands = rowsInColour(after, ownBid);
  ASSERT_FALSE(bands.empty());

  // The row's menu by the keyboard: the third entry is "Server bids", the fourth "Server PL (OC)".
  // Right-clicks row `y`, picks the menu's entry `downs` down and waits for the window it opens.
  // A loaded machine may show the menu after the keys were sent: `attempts` > 1 tries again with
  // longer waits (a probe of a row that may be the wrong one makes one attempt).
  auto openFromMenu = [&](int y, int downs, const QString& title, int attempts = 1) -> std::optional<QString> {
    const int waits[] = {400, 1500, 3000};
    for (int attempt = 0; attempt < std::min(attempts, 3); ++attempt) {
      if (!display.xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QString::number(y), QStringLiteral("click"), QStringLiteral("3")}))
        return std::nullopt;
      std::this_thread::sleep_for(milliseconds(waits[attempt]));
      for (int i = 0; i < downs; ++i) display.xdotool({QStringLiteral("key"), QStringLiteral("Down")});
      display.xdotool({QStringLiteral("key"), QStringLiteral("Return")});
      if (auto shown = display.waitForWindowNamed(title)) return shown;
      display.xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
      std::this_thread::sleep_for(milliseconds(300));
    }
    return std::nullopt;
  };
  // The new bid's row: its own green band, found by the rig's bids dialog title.
  std::optional<QString> bidsDialog;
  int rowY = -1;
  for (int y : bands) {
    bidsDialog = openFromMenu(y, 3, QStringLiteral("Bids for Server ID: ") + QString::fromStdString(rig));
    if (bidsDialog) {
      rowY = y;
      break;
    }
  }
  ASSERT_TRUE(bidsDialog) << "no green row opens the bids of rig " << rig;
  saveScreen(display, "e2e-flashbid-bids.png");
  ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));  // "Close"
  ASSERT_TRUE(display.waitForWindowGone(*bidsDialog)) << "the bids dialog did not close";
  const auto gpuDialog = openFromMenu(rowY, 4, QStringLiteral("GPU Parameters for Server ID: ") + QString::fromStdString(rig), 3);
  ASSERT_TRUE(gpuDialog) << "the GPU parameters did not open";
  saveScreen(display, "e2e-flashbid-gpus.png");
  ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
  ASSERT_TRUE(display.waitForWindowGone(*gpuDialog)) << "the GPU parameters did not close";

  // The watch list through the same menu: a row without an own bid turns dark green.
  const int plainRow = bands.front() > 260 ? 213 : bands.back() + 50;
  const auto reason = openFromMenu(plainRow, 1, QStringLiteral("Add to Watchlist"), 3);
  ASSERT_TRUE(reason) << "the reason dialog did not open";
  ASSERT_TRUE(display.xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), QStringLiteral("fast rig")}));
  ASSERT_TRUE(display.xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
  EXPECT_TRUE(screenShows(display, [&](const QImage& screen) { return !rowsInColour(screen, watched).empty(); }))
      << "the watched rig is not dark green";
  saveScreen(display, "e2e-flashbid-watched.png");
  QFile preferences(QDir(config.path()).filePath(QStringLiteral("preferences.json")));
  ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
  EXPECT_TRUE(preferences.readAll().contains("fast rig"));
  EXPECT_TRUE(client.running()) << client.standardError().toStdString();
}
