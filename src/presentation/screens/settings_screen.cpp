/*
 * Lets the user edit the two API keys, the farm id and the watch-list reload interval, and offers
 * save, logout, reset and a theme switch. The constructor builds the widgets and then calls
 * load(), which fills them from SettingsService; saveSettings() takes the same route back through
 * saveAll(). Logout and theme changes are sent as events to the blocs found through AppScope.
 * Loading and saving are asynchronous and report through lifetime::callWhileAlive, so their
 * callbacks use the page directly.
 */
#include "presentation/screens/settings_screen.h"

#include "app/blocs/auth_screen_bloc.h"
#include "app/blocs/theme_bloc.h"
#include "presentation/app_scope.h"
#include "app/service_registry.h"
#include "infrastructure/net/endpoints.h"
#include "infrastructure/repositories/hiveos_workers_repository.h"
#include "infrastructure/storage/preferences_store.h"
#include "infrastructure/services/settings_service.h"
#include "infrastructure/services/url_launcher.h"
#include "infrastructure/services/watch_alert_settings.h"
#include "presentation/components/token_field.h"
#include "presentation/elements/icons.h"
#include "presentation/elements/notices.h"
#include "presentation/lifetime_guard.h"
#include "presentation/styles/app_theme.h"
#include "presentation/styles/theme_follow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Both texts are escaped because they go into HTML. The two-argument arg() replaces both places in
// one pass, so a "%2" inside an encoded address is not taken for the second placeholder.
QLabel* linkLabel(const QString& text, const QString& url, QWidget* parent) {
  auto* link = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:#2196F3; text-decoration:underline;\">%2</a>")
                              .arg(url.toHtmlEscaped(), text.toHtmlEscaped()),
                          parent);
  link->setTextFormat(Qt::RichText);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // With this on, QLabel would open the address itself and not emit linkActivated, so the check
  // below would be bypassed.
  link->setOpenExternalLinks(false);
  link->setAccessibleName(text);
  link->setContentsMargins(8, 0, 8, 0);
  link->setCursor(Qt::PointingHandCursor);
  // Opened only when the launcher says it can; otherwise the press is ignored.
  QObject::connect(link, &QLabel::linkActivated, link, [](const QString& target) {
    const QUrl address(target);
    if (url_launcher::canLaunch(address)) url_launcher::launch(address);
  });
  return link;
}

QPushButton* wideButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setAccessibleName(text);
  button->setMinimumHeight(44);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// Stacks the label over a row of field and link. `link` may be null, as for the farm id. The
// widgets arrive as children of the page and move under `box` when the layouts take them in.
QWidget* fieldWithLink(QLabel* label, QWidget* field, QLabel* link, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(label);
  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  // The stretch of 1 gives the field all spare width, while the link keeps its own size.
  row->addWidget(field, 1);
  if (link) row->addWidget(link, 0, Qt::AlignVCenter);
  column->addLayout(row);
  return box;
}

// The keys and the farm id first, as the program always saved them; then the reload setting.
QCoro::Task<void> saveAll(SettingsService& settings, QString ormix, QString hive, QString farm, int reloadMinutes) {
  // The steps run one after the other: if this one throws, the reload interval is not written and
  // the error reaches the caller. The strings are taken by value so that they outlast the
  // suspension.
  co_await settings.saveSettings(std::move(ormix), std::move(hive), std::move(farm));
  co_await settings.store().setDouble(watch_alerts::kReloadMinutesKey, reloadMinutes);
}

}  // namespace

SettingsPage::SettingsPage(QWidget* parent)
    : QWidget(parent),
      settings_(ServiceRegistry::instance().get<SettingsService>()),
      workers_(ServiceRegistry::instance().get<WorkersRepository>()) {
  setObjectName(QStringLiteral("settingsPage"));
  const Endpoints& endpoints = Endpoints::current();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  title_ = new QLabel(QStringLiteral("Settings"), this);
  title_->setObjectName(QStringLiteral("settingsTitle"));
  title_->setContentsMargins(16, 14, 16, 14);
  layout->addWidget(title_);

  // The page scrolls rather than growing the window past the screen.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("settingsScroll"));
  // The body follows the width of the viewport, which is what lets the horizontal scroll bar stay
  // off.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget(scroll);
  body->setObjectName(QStringLiteral("settingsBody"));
  scroll->setWidget(body);
  // The scroll area paints its own light background; the page's theme shows through instead.
  body->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  layout->addWidget(scroll, 1);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);

  ormix_ = new QLineEdit(this);
  keepSingleLine(ormix_);
  auto* ormixLabel = new QLabel(QStringLiteral("Ormix API"), this);
  ormixLabel->setBuddy(ormix_);
  ormix_->setAccessibleName(QStringLiteral("Ormix API"));
  column->addWidget(fieldWithLink(ormixLabel, ormix_,
                                  linkLabel(QStringLiteral("Get Ormix API key"), endpoints.apiKeysPage(), this),
                                  this));
  column->addSpacing(12);

  // Wraps and grows with a long token, up to a few rows.
  hive_ = new TokenField(this);
  hive_->setAccessibleName(QStringLiteral("Hive API"));
  auto* hiveLabel = new QLabel(QStringLiteral("Hive API"), this);
  hiveLabel->setBuddy(hive_);
  column->addWidget(fieldWithLink(
      hiveLabel, hive_,
      linkLabel(QStringLiteral("Get Hive API key"), endpoints.hiveSessionsPage(), this),
      this));
  column->addSpacing(12);

  farm_ = new QLineEdit(this);
  keepSingleLine(farm_);
  auto* farmLabel = new QLabel(QStringLiteral("Farm ID"), this);
  farmLabel->setBuddy(farm_);
  farm_->setAccessibleName(QStringLiteral("Farm ID"));
  column->addWidget(fieldWithLink(farmLabel, farm_, nullptr, this));
  column->addSpacing(12);

  reload_ = new QSpinBox(this);
  reload_->setObjectName(QStringLiteral("reloadMinutesField"));
  // The range is 0 to 1440 minutes, one day. Qt shows the special value text at the minimum, so 0
  // reads as "Off" and not as "0 min".
  reload_->setRange(0, 24 * 60);
  reload_->setSuffix(QStringLiteral(" min"));
  reload_->setSpecialValueText(QStringLiteral("Off"));
  reload_->setMinimumWidth(120);
  auto* reloadLabel = new QLabel(QStringLiteral("Reload servers for watch-list alerts every"), this);
  reloadLabel->setBuddy(reload_);
  reload_->setAccessibleName(reloadLabel->text());
  auto* reloadRow = new QHBoxLayout();
  reloadRow->setSpacing(12);
  reloadRow->addWidget(reloadLabel);
  reloadRow->addWidget(reload_);
  reloadRow->addStretch(1);
  column->addLayout(reloadRow);
  column->addSpacing(24);

  save_ = wideButton(QStringLiteral("Save"), this);
  column->addWidget(save_);
  column->addSpacing(16);
  logout_ = wideButton(QStringLiteral("Logout"), this);
  logout_->setStyleSheet(QStringLiteral("QPushButton { background: #FF5252; color: white; border: none; border-radius: 4px; }"
                                        "QPushButton:hover { background: #FF6E6E; } QPushButton:pressed { background: #E04848; }"));
  column->addWidget(logout_);
  column->addSpacing(16);
  reset_ = wideButton(QStringLiteral("Reset"), this);
  column->addWidget(reset_);
  // Takes up spare height, so the footer sits at the bottom of a tall window and simply follows
  // the buttons in a short one.
  column->addStretch(1);

  auto* footer = new QHBoxLayout();
  footer->setSpacing(32);
  version_ = new QLabel(QStringLiteral(BRIMVALE_VERSION), this);
  // A screen reader gets the word "Version" with the number, which stands alone on screen.
  version_->setAccessibleName(QStringLiteral("Version ") + QStringLiteral(BRIMVALE_VERSION));
  footer->addWidget(version_);
  theme_ = new QToolButton(this);
  theme_->setIconSize(QSize(24, 24));
  theme_->setAutoRaise(true);
  theme_->setCursor(Qt::PointingHandCursor);
  footer->addWidget(theme_);
  footer->addStretch(1);
  column->addLayout(footer);

  connect(save_, &QPushButton::clicked, this, &SettingsPage::saveSettings);
  connect(logout_, &QPushButton::clicked, this, &SettingsPage::logout);
  connect(reset_, &QPushButton::clicked, this, &SettingsPage::resetAll);
  connect(theme_, &QToolButton::clicked, this, [this] {
    // The scope is looked up at the press, not at construction, and the press is ignored when
    // there is none.
    if (auto* app = AppScope::of(this)) app->themeBloc().add(ToggleThemeEvent{});
  });

  // Comes after all widgets are made, because followTheme() styles title_, version_ and theme_.
  theme_follow::follow(this, [this] { followTheme(); });
  load();
}

// Fills the fields once the settings have been read. An unset key or farm id shows as an empty
// field. A failed read is dropped without a notice and leaves the fields as the constructor made
// them: empty texts and a reload interval of 0, shown as "Off".
void SettingsPage::load() {
  lifetime::callWhileAlive(
      this, settings_.init(),
      [this] {
        ormix_->setText(settings_.userAuthKey.value_or(QString()));
        hive_->setPlainText(settings_.hiveKey.value_or(QString()));
        farm_->setText(settings_.farmId.value_or(QString()));
        reload_->setValue(watch_alerts::reloadMinutes(settings_.store()));
      },
      [](std::exception_ptr) {});
}

// Every call with true needs a later call with false, which is why both callbacks of
// saveSettings() begin with it. The disabled button also keeps a second save from being started by
// a click while the first is running.
void SettingsPage::setSaving(bool saving) {
  // A keyring that does not answer can take a while: the button says what is going on.
  save_->setEnabled(!saving);
  save_->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Save"));
  if (saving) setCursor(Qt::BusyCursor);
  else unsetCursor();
}

// The field values are read once, at the press, so anything typed while the save is running is not
// part of it. Success here means that nothing threw; a key may still have been kept for this run
// only, and that is checked separately.
void SettingsPage::saveSettings() {
  setSaving(true);
  lifetime::callWhileAlive(
      this, saveAll(settings_, ormix_->text(), hive_->toPlainText(), farm_->text(), reload_->value()),
      [this] {
        setSaving(false);
        PreferencesStore& store = settings_.store();
        QStringList notKept;
        // Only the two keys are asked about, not the farm id or the reload interval. With both
        // affected, the notice names "Ormix API key and Hive API token".
        if (store.keptForThisRunOnly(QStringLiteral("userAuthKey"))) notKept << QStringLiteral("Ormix API key");
        if (store.keptForThisRunOnly(QStringLiteral("hiveKey"))) notKept << QStringLiteral("Hive API token");
        if (notKept.isEmpty()) {
          notices::show(this, QStringLiteral("Settings saved!"), std::chrono::seconds(2), notices::kGreen);
          return;
        }
        // This text is longer and calls for attention, so it stays for 8 seconds where the plain
        // success notice has 2.
        notices::show(this,
                      QStringLiteral("Settings saved for this run only: the system keyring did not keep the %1, so "
                                     "it will be forgotten when the program closes.")
                          .arg(notKept.join(QStringLiteral(" and "))),
                      std::chrono::seconds(8));
      },
      [this](std::exception_ptr error) {
        setSaving(false);
        QString text;
        // Rethrowing is the way to learn the type behind an exception_ptr. The first matching
        // handler wins, so an AppException gives its own text, while other standard exceptions get
        // the "Exception: " prefix.
        try {
          std::rethrow_exception(error);
        } catch (const AppException& e) {
          text = e.toString();
        } catch (const std::exception& e) {
          text = QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
        } catch (...) {
          text = QStringLiteral("Exception: unknown error");
        }
        notices::show(this, QStringLiteral("Saving error: ") + text, std::chrono::seconds(2), notices::kRed);
      });
}

void SettingsPage::logout() {
  // Only adds the event; the sign-out itself is done by the bloc. Outside an AppScope nothing
  // happens.
  if (auto* app = AppScope::of(this)) app->authScreenBloc().add(Logout{});
}

void SettingsPage::resetAll() {
  // No confirmation; the two removals are started and not waited for, then the sign-out.
  auto& workers = workers_;
  auto& settings = settings_;
  // The service comes in as a parameter and not as a capture: captures belong to the temporary
  // lambda, which is gone once this statement ends, while parameters live in the coroutine's
  // frame. Nor is the page used, so it may be destroyed while the removal runs.
  [](WorkersRepository& w) -> QCoro::Task<void> {
    try {
      co_await w.clearSavedCredentials();
    } catch (...) {
    }
  }(workers);
  // A separate coroutine with its own catch, so a failure in one removal does not stop the other.
  // Each error is swallowed because nobody awaits the result.
  [](SettingsService& s) -> QCoro::Task<void> {
    try {
      co_await s.clearSavedSettings();
    } catch (...) {
    }
  }(settings);
  logout();
}

// Sets everything that depends on the theme again, so it can be run on every change.
void SettingsPage::followTheme() {
  const bool dark = theme_follow::isDark(this);
  const QColor fg = app_theme::foreground(dark);
  version_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 400; color: %1;").arg(fg.name()));
  // The rule names the title's object name, which ties it to the string set in the constructor;
  // renaming one without the other loses the styling.
  title_->setStyleSheet(dark ? QStringLiteral("#settingsTitle { background: black; color: white; font-size: 20px; }")
                             : QStringLiteral("#settingsTitle { color: black; font-size: 20px; }"));
  // The moon while dark, the sun while light.
  theme_->setIcon(dark ? icons::moon(fg) : icons::sun(fg));
  // The text names what a press will do, the opposite of the current look, while the icon shows
  // the current one.
  const QString action = dark ? QStringLiteral("Switch to the light theme") : QStringLiteral("Switch to the dark theme");
  theme_->setToolTip(action);
  theme_->setAccessibleName(action);
  // Keeps the icon's state readable from outside, since a QIcon does not tell which picture it
  // holds.
  theme_->setProperty("showsMoon", dark);
}
