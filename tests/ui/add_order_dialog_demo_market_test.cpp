// Renting a server: the create-order body built from the dialog's form, and the dialog itself
// against the demo marketplace — images and their fields, spot prices, templates with their
// secrets in the keyring, refusals and failures.

#include "app/blocs/theme_bloc.h"
#include "app/service_registry.h"
#include "foundation/json_text.h"
#include "foundation/text_forms.h"
#include "infrastructure/repositories/create_order_request.h"
#include "infrastructure/repositories/order_templates.h"
#include "infrastructure/storage/preferences_store.h"
#include "presentation/components/form_choice_field.h"
#include "presentation/components/form_fields.h"
#include "presentation/components/form_text_field.h"
#include "presentation/components/port_forwarding.h"
#include "presentation/elements/notices.h"
#include "presentation/screens/gpu_tab/add_order_dialog.h"
#include "support/app_harness.h"
#include "support/demo_market_harness.h"
#include "support/log_capture.h"
#include "support/qt_wait.h"
#include "support/stored_credentials.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace json = boost::json;
using namespace demo_market_test;
using test_support::await;
using test_support::waitUntil;

namespace {

// Builds the grid row that an order starts from. A price passed as nullopt leaves its column out
// altogether instead of storing a zero, which is how the tests reach the rules for a missing
// price.
GridRow serverRow(std::int64_t rigId, bool btc, bool ormix, std::optional<double> onDemandOrmix, std::optional<double> spotOrmix,
                  std::optional<double> spotBtc = std::nullopt) {
  GridRow row;
  row.append("rig_id", GridValue(rigId));
  row.append("allowed_btc", GridValue(btc));
  row.append("allowed_ormix", GridValue(ormix));
  if (onDemandOrmix) row.append("on_demand_ormix", GridValue(*onDemandOrmix));
  if (spotOrmix) row.append("spot_ormix", GridValue(*spotOrmix));
  if (spotBtc) row.append("spot_btc", GridValue(*spotBtc));
  return row;
}

// The row has ORMIX prices, 12.5 on demand and 3.0 spot, and no bitcoin price. The on-demand ORMIX
// cases therefore expect a required_price of 12.5, the bitcoin case expects none, and the spot
// cases carry the typed bid instead.
TEST(CreateOrderBody, KeysValuesAndTheirOrder) {
  const GridRow server = serverRow(4242, true, true, 12.5, 3.0);
  const PortList defaults = {{"22", "tcp"}, {"8888", "http"}};
  struct Case {
    const char* name;
    const char* values;  // the form's values
    PortList ports;
    // The first and last cases leave this null and still expect "type":"on-demand" together with a
    // required price.
    std::optional<QString> type;  // the order type last chosen
    const char* body;
  };
  // Where a secret goes depends on the image and the type: the Jupyter image's SSH password
  // belongs in env on demand but at the top level for spot, where env stays present and empty. A
  // command that is null, absent or empty leaves its key out, while a null or absent
  // remember_password becomes false. The bid stays the typed text "3.50", whereas required_price
  // is a number. For ports 22/tcp, 80/tcp, 22/http, the later protocol wins and 22 keeps its first
  // place.
  const std::vector<Case> cases = {
      {"on-demand Ubuntu Jupyter in ORMIX: passwords in env, the price the row showed",
       R"({"template":null,"image":"ormixlabs/jupyter:ubuntu24.04-v2","currency":"ORMIX-Blockchain","type":"on-demand",
           "jupyter_token":"tok","ssh_password":"pw","command":null,"remember_password":null})",
       defaults, std::nullopt,
       R"({"currency":"ORMIX-Blockchain","image":"ormixlabs/jupyter:ubuntu24.04-v2","ports":{"22":"tcp","8888":"http"},
           "env":{"JUPYTER_TOKEN":"tok","SSH_PASSWORD":"pw"},"type":"on-demand","renting_server":4242,"remember_password":false,
           "required_price":12.5})"},
      {"spot PyTorch: passwords at the top, the price as typed",
       R"({"image":"ormixlabs/torch:2.0.1","currency":"ORMIX-Blockchain","type":"spot","spotprice":"3.50",
           "webui_password":"web","ssh_password":"pw","command":"nvidia-smi","remember_password":true})",
       defaults, QString("spot"),
       R"({"currency":"ORMIX-Blockchain","image":"ormixlabs/torch:2.0.1","ports":{"22":"tcp","8888":"http"},
           "env":{"WEBUI_PASSWORD":"web"},"type":"spot","renting_server":4242,"remember_password":true,"spotprice":"3.50",
           "ssh_password":"pw","command":"nvidia-smi"})"},
      {"spot Ubuntu Jupyter: token and password at the top, env empty",
       R"({"image":"ormixlabs/jupyter:ubuntu24.04-v2","currency":"ORMIX-Blockchain","type":"spot","spotprice":"4",
           "jupyter_token":"tok","ssh_password":"pw"})",
       defaults, QString("spot"),
       R"({"currency":"ORMIX-Blockchain","image":"ormixlabs/jupyter:ubuntu24.04-v2","ports":{"22":"tcp","8888":"http"},"env":{},
           "type":"spot","renting_server":4242,"remember_password":false,"spotprice":"4","jupyter_token":"tok","ssh_password":"pw"})"},
      {"bitcoin on a row without a bitcoin price: none required",
       R"({"image":"ormixlabs/hiveos:0.4","currency":"bitcoin","type":"on-demand","rig_id":"R1","rig_password":"rp"})", {},
       QString("on-demand"),
       R"({"currency":"bitcoin","image":"ormixlabs/hiveos:0.4","ports":{},"env":{"RIG_PASSWORD":"rp","RIG_ID":"R1"},
           "type":"on-demand","renting_server":4242,"remember_password":false})"},
      {"Docker: the image named, the registry login, a port typed twice counts once",
       R"({"image":"ormixlabs/custom","currency":"ORMIX-Blockchain","type":"on-demand","docker":"nvidia/cuda:12.2.0",
           "ssh_password":"pw","username":"me","access_token":"dckr","command":""})",
       {{"22", "tcp"}, {"80", "tcp"}, {"22", "http"}}, std::nullopt,
       R"({"currency":"ORMIX-Blockchain","image":"nvidia/cuda:12.2.0","ports":{"22":"http","80":"tcp"},"env":{"SSH_PASSWORD":"pw"},
           "type":"on-demand","renting_server":4242,"remember_password":false,"dockerhub_auth":"me:dckr","required_price":12.5})"},
  };
  for (const Case& c : cases) {
    const json::object body = create_order::body(server, json::parse(c.values).as_object(), c.ports, c.type);
    // Both sides are compared as text because Boost.JSON's own equality ignores the order of keys.
    // Its objects keep insertion order, so the literal above also fixes the order in which the
    // body must be built.
    EXPECT_EQ(json_text::write(body), json_text::write(json::parse(c.body))) << c.name;
  }
}

TEST(CreateOrderBody, SpotPriceRulesAndHints) {
  const GridRow onlyBitcoin = serverRow(1, true, false, std::nullopt, std::nullopt);
  EXPECT_EQ(create_order::defaultCurrency(onlyBitcoin), QString("bitcoin"));
  EXPECT_EQ(create_order::minSpotPrice(onlyBitcoin, "bitcoin"), 0.0) << "no spot_btc: 0";
  // With neither currency allowed there is no default at all, even though the row has ORMIX
  // prices.
  EXPECT_EQ(create_order::defaultCurrency(serverRow(1, false, false, 1.0, 1.0)), std::nullopt);
  const GridRow row = serverRow(1, true, true, 1.0, 0.5, 0.0004);
  EXPECT_EQ(create_order::minSpotPrice(row, "ORMIX-Blockchain"), 0.5);
  // An empty currency has no price to look up, so the minimum falls to 0 just as it does for a
  // missing column.
  EXPECT_EQ(create_order::minSpotPrice(row, ""), 0.0);
  // The bound is inclusive: with a minimum of 0.5, "0.4" is refused and "0.5" passes. "inf" has to
  // be refused as not a valid number, as it would otherwise pass any minimum. A minimum of zero
  // still rejects "-3" and is written as "0.0" in the message.
  for (const auto& [text, minimum, message] : std::vector<std::tuple<QString, double, QString>>{
           {"", 0.5, "This field is required"}, {"abc", 0.5, "Please enter a valid number"}, {"inf", 0.5, "Please enter a valid number"},
           {"0.4", 0.5, "Spot Price must be at least 0.5"}, {"0.5", 0.5, ""}, {"0.0003", 0.0004, "Spot Price must be at least 0.0004"},
           {"-3", 0.0, "Spot Price must be at least 0.0"}, {"7", 0.0, ""}})
    EXPECT_EQ(create_order::spotPriceMessage(text, minimum), message) << text.toStdString();
}

// Gives each test a simulated marketplace, an app signed in to it and one free server to rent.
// Tests act on the dialog's widgets and then ask the marketplace what arrived, so both ends of an
// order are checked.
class AddOrderDialogTest : public ::testing::Test {
 protected:
  Harness market{testSettings(80)};
  // Members are initialized in the order they are declared, so this one has to stay below market,
  // whose URL it takes.
  AppHarness app{QString::fromStdString(market.url())};
  std::string token;
  json::object server;
  std::unique_ptr<AddOrderDialog> dialog;

  // The token must be in the store before app.start(), so that the app comes up signed in. The
  // store opened for writing it is released first, and log capture begins before everything else
  // so that later searches for secrets cover the start as well.
  void SetUp() override {
    test_support::log_capture::start();
    token = market.signIn();
    auto store = app.config().open();
    await(test_support::storeCredential(*store, "auth_token", QString::fromStdString(token), app.marketUrl()));
    store.reset();
    app.start();
    server = freeServer(market, token, true);
  }
  // The dialog was built on the app's window, so it is freed before the app stops and does not
  // outlive that window.
  void TearDown() override {
    dialog.reset();
    app.stop();
    test_support::log_capture::stop();
  }

  // Turns a server as the marketplace lists it into the row the dialog takes. Both currencies are
  // marked as allowed whatever the listing says. The two ORMIX prices must be present, as at()
  // throws otherwise; only the bitcoin spot price may be absent.
  GridRow rowOf(const json::object& s) const {
    const auto& price = s.at("price").as_object();
    return serverRow(s.at("id").as_int64(), true, true, price.at("on_demand").as_object().at("ORMIX-Blockchain").to_number<double>(),
                     price.at("spot").as_object().at("ORMIX-Blockchain").to_number<double>(),
                     price.at("spot").as_object().contains("bitcoin") ? std::optional<double>(price.at("spot").as_object().at("bitcoin").to_number<double>())
                                                                      : std::nullopt);
  }
  // Also replaces a dialog that is still open: the new one is constructed first and the assignment
  // then deletes the old one, so pointers to the old dialog or its fields must not be used after
  // this call.
  AddOrderDialog* open() {
    dialog = std::make_unique<AddOrderDialog>(rowOf(server), app.window());
    dialog->show();
    return dialog.get();
  }
  PreferencesStore& store() { return ServiceRegistry::instance().get<PreferencesStore>(); }
  void choose(FormChoiceField* field, const QString& value) {
    const int index = field->box()->findData(value);
    // A fatal assertion leaves only this helper, not the calling test, which then goes on with the
    // previous choice.
    ASSERT_GE(index, 0) << value.toStdString();
    field->box()->setCurrentIndex(index);
    // Qt sends activated() only when a user picks an entry, not for setCurrentIndex(), so it is
    // emitted by hand to run the handlers that wait for a user's choice.
    Q_EMIT field->box()->activated(index);
  }
  void type(const char* field, const QString& text) {
    // The cast gives null for a field of another kind, so the test reports the field's name
    // instead of writing through a wrong pointer.
    auto* f = dynamic_cast<FormTextField*>(dialog->form().field(field));
    ASSERT_NE(f, nullptr) << field;
    f->setText(text);
  }
  // Asks the marketplace itself and not the app, so a count taken before and after an order shows
  // what was really placed.
  json::array ordersAtTheMarketplace() { return market.web("/webapi/marketplace/orders", token).at("orders").as_array(); }
  // True means only that the dialog is no longer busy, within 15 seconds. A failed validation, a
  // refusal and a placed order all end that way, so callers must still look at errorText() or
  // result().
  bool submitAndWait() {
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    return waitUntil([&] { return !dialog->busy(); }, 15000);
  }
  void shot(const QString& name) {
    // Lets pending layout and paint events run first, so that the picture shows the state the test
    // has just set.
    QApplication::processEvents();
    app.screenshot(name, dialog.get());
  }
};

TEST_F(AddOrderDialogTest, OpensWithTheServerAndItsCurrencies) {
  open();
  EXPECT_EQ(dialog->findChild<QLabel*>("orderDialogTitle")->text(), "Renting Server: " + QString::number(server.at("id").as_int64()));
  EXPECT_EQ(dialog->size(), QSize(500, 750));
  EXPECT_NE(dialog->findChild<QScrollArea*>(), nullptr);
  EXPECT_EQ(dialog->currencyField()->box()->count(), 2);
  EXPECT_EQ(dialog->currencyField()->current(), QString("bitcoin")) << "bitcoin first when allowed";
  EXPECT_EQ(dialog->typeField()->current(), QString("on-demand"));
  // The type field already shows on-demand while the order type is still null, so what the field
  // shows and what was chosen must be kept apart.
  EXPECT_EQ(dialog->currentOrderType(), std::nullopt) << "no order type until one is chosen";
  EXPECT_FALSE(dialog->spotPriceField()->isVisible());
  EXPECT_FALSE(dialog->createButton()->isVisible()) << "no image yet";
  choose(dialog->typeField(), "spot");
  EXPECT_TRUE(dialog->spotPriceField()->isVisible());
  const QString hint = qobject_cast<QLineEdit*>(dialog->spotPriceField()->editor())->placeholderText();
  EXPECT_TRUE(hint.startsWith("Min: ")) << hint.toStdString();
  // The currency changes while spot is already chosen, so the hint has to follow without the type
  // being picked again. The ORMIX minimum is then compared in full, not just by its prefix.
  choose(dialog->currencyField(), "ORMIX-Blockchain");
  EXPECT_EQ(qobject_cast<QLineEdit*>(dialog->spotPriceField()->editor())->placeholderText(),
            "Min: " + text_forms::doubleToQString(server.at("price").at("spot").at("ORMIX-Blockchain").to_number<double>()));
}

TEST_F(AddOrderDialogTest, EachImageShowsItsFieldsAndPorts) {
  open();
  struct Case {
    const char* label;
    const char* section;
    // Rows in the port editor right after the image is chosen. Docker's single row is blank and
    // has to be filled before an order can go out.
    int ports;
    const char* shot;
  };
  for (const Case& c : {Case{"Ubuntu Jupyter", "UbuntuFields", 2, "order-dialog-ubuntu-light"}, Case{"PyTorch", "JupiterFields", 2, "order-dialog-pytorch-light"},
                        Case{"Jupyter Lab + VS Code", "JupiterFields", 2, "order-dialog-jupyter-light"},
                        Case{"Hive OS", "HiveFields", 0, "order-dialog-hive-light"}, Case{"Docker Image", "DockerFields", 1, "order-dialog-docker-light"}}) {
    // The cases name the label a user reads, while choose() searches by the value stored with it.
    // The label is therefore looked up in the dialog's own list first, and a label used here has
    // to be in that list.
    const auto& images = AddOrderDialog::images();
    const auto image = std::find_if(images.begin(), images.end(), [&](const auto& i) { return i.label == c.label; });
    choose(dialog->imageField(), image->value);
    ASSERT_NE(dialog->section(), nullptr) << c.label;
    // Sections are told apart by their Qt class names, so renaming such a class means changing the
    // cases too. PyTorch and Jupyter Lab + VS Code share one section class.
    EXPECT_STREQ(dialog->section()->metaObject()->className(), c.section);
    EXPECT_EQ(dialog->portEditor()->rowCount(), c.ports) << c.label;
    EXPECT_TRUE(dialog->createButton()->isVisible());
    // Validation messages, once.
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    // Nothing has been typed for this image, so the click ends in validation and the screenshot
    // that follows shows the messages.
    EXPECT_EQ(dialog->errorText(), "Validation Failed") << c.label;
    shot(c.shot);
  }
  app.runtime().themeBloc->add(ToggleThemeEvent{});
  // Runs the event loop for a moment so that the new theme can reach the widgets before the
  // screenshot.
  QTest::qWait(50);
  shot("order-dialog-docker-dark");
  // Docker was the last image in the loop and its one port row was never filled. Its message has
  // to survive the change of theme.
  EXPECT_EQ(dialog->portEditor()->portMessage(0), "Port is required");
}

// Filled and sent without the mouse: Tab goes top to bottom, every control is named as labelled,
// Enter sends, Escape closes.
TEST_F(AddOrderDialogTest, WorksFromTheKeyboard) {
  open();
  dialog->activateWindow();
  // QApplication::focusWidget() gives null while no window of the program is active, and the whole
  // walk below depends on it, so the dialog is made the active window directly as well.
  QApplication::setActiveWindow(dialog.get());
  choose(dialog->imageField(), "ormixlabs/jupyter:ubuntu24.04-v2");
  dialog->templateField()->box()->setFocus();
  QStringList visited;
  // The limit of 30 lies above the 19 controls expected, so a Tab order that never comes back to
  // the template list still ends and then fails in the comparison below.
  for (int i = 0; i < 30; ++i) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_FALSE(focused->accessibleName().isEmpty()) << focused->metaObject()->className();
    // The walk starts on this very control, so meeting it again counts as a full round only after
    // the first step.
    if (i > 0 && focused == dialog->templateField()->box()) break;
    visited << focused->accessibleName();
    QTest::keyClick(focused, Qt::Key_Tab);
  }
  // "Port | Type | Delete port" occurs twice because this image brings two port rows. "Type" there
  // is a row's protocol, while the one after "Currency" is the order type. The spot price is
  // absent because it is hidden for on-demand.
  EXPECT_EQ(visited.join(" | ").toStdString(),
            "Template | Image | Port | Type | Delete port | Port | Type | Delete port | Add Port | Jupyter Token | Generate Jupyter Token | "
            "SSH Password | Generate SSH Password | Init Command | Remember Password | Currency | Type | Save as Template | Create an order");
  // Typed in, sent with Enter from a text field.
  auto* tokenEdit = dialog->section()->textField("jupyter_token")->editor();
  tokenEdit->setFocus();
  QTest::keyClicks(tokenEdit, "tok-from-keys");
  // One Tab goes from the token to its generate button and a second one to the SSH password, as in
  // the order checked above. A control added between them would send the password text to the
  // wrong place.
  QTest::keyClick(tokenEdit, Qt::Key_Tab);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QTest::keyClicks(QApplication::focusWidget(), "ssh-from-keys");
  const std::size_t before = ordersAtTheMarketplace().size();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  // A placed order closes the dialog and a refused one leaves it open, so a time-out here prints
  // the dialog's error and the values of the form.
  ASSERT_TRUE(waitUntil([&] { return !dialog->isVisible(); }, 15000))
      << dialog->errorText().toStdString() << " " << json_text::write(dialog->form().values());
  EXPECT_EQ(ordersAtTheMarketplace().size(), before + 1);
  // Escape closes without renting.
  open();
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
}

TEST_F(AddOrderDialogTest, RentsOnDemandWithJupyterAndTheOrderIsListed) {
  open();
  // The marketplace may list orders already, so the test looks for one more and not for exactly
  // one.
  const std::size_t before = ordersAtTheMarketplace().size();
  choose(dialog->imageField(), "ormixlabs/jupyter:ubuntu24.04-v2");
  QTest::mouseClick(dialog->section()->textField("jupyter_token")->generateButton(), Qt::LeftButton);
  QTest::mouseClick(dialog->section()->textField("ssh_password")->generateButton(), Qt::LeftButton);
  // The generated token is read back before it is sent, so that the log can be searched for it at
  // the end.
  const QString token18 = dialog->section()->textField("jupyter_token")->text();
  choose(dialog->currencyField(), "ORMIX-Blockchain");
  ASSERT_TRUE(submitAndWait());
  EXPECT_EQ(dialog->errorText(), "");
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_TRUE(notices::all(app.window()).contains("Request Submitted Successfully!"));
  const auto after = ordersAtTheMarketplace();
  ASSERT_EQ(after.size(), before + 1);
  // Relies on the marketplace listing its newest order last.
  EXPECT_EQ(after.back().at("image").as_string(), "ormixlabs/jupyter:ubuntu24.04-v2");
  EXPECT_EQ(after.back().at("si").as_int64(), server.at("id").as_int64());
  // The token opens the rented machine, so it must not appear in any line captured since SetUp().
  for (const QString& line : test_support::log_capture::lines()) EXPECT_FALSE(line.contains(token18)) << line.toStdString();
}

TEST_F(AddOrderDialogTest, SpotHiveAndDockerOrders) {
  struct Case {
    const char* image;
    const char* type;
    std::vector<std::pair<const char*, QString>> fields;
  };
  const std::vector<Case> cases = {
      {"ormixlabs/torch:2.0.1", "spot", {{"webui_password", "web-secret"}, {"ssh_password", "ssh-secret"}}},
      {"ormixlabs/hiveos:0.4", "on-demand", {{"rig_id", "R-77"}, {"rig_password", "rig-secret"}}},
      {"ormixlabs/custom", "on-demand",
       {{"docker", "nvidia/cuda:12.2.0-base-ubuntu22.04"}, {"ssh_password", "pw"}, {"username", "me"}, {"access_token", "dckr_pat"}}},
  };
  for (const Case& c : cases) {
    // The order of the round before has taken its server, so every round needs another free one.
    // It has to be set before open(), which builds the dialog's row from this member.
    server = freeServer(market, token);
    open();
    const std::size_t before = ordersAtTheMarketplace().size();
    choose(dialog->imageField(), c.image);
    for (const auto& [field, text] : c.fields) type(field, text);
    // The Docker image starts with one blank port row, which validation would refuse; the other
    // two images need no port typed in.
    if (QString(c.image) == "ormixlabs/custom") {
      QTest::keyClicks(dialog->portEditor()->portEdit(0), "22");
    }
    choose(dialog->currencyField(), "ORMIX-Blockchain");
    choose(dialog->typeField(), c.type);
    // The bid is one above the minimum, so a minimum of 3 is sent as 4 and clears the lower bound.
    // The type is chosen beforehand because the price field shows only for spot.
    if (QString(c.type) == "spot")
      type("spotprice", text_forms::doubleToQString(server.at("price").at("spot").at("ORMIX-Blockchain").to_number<double>() + 1));
    ASSERT_TRUE(submitAndWait()) << c.image;
    EXPECT_EQ(dialog->errorText(), "") << c.image;
    const auto after = ordersAtTheMarketplace();
    ASSERT_EQ(after.size(), before + 1) << c.image;
    // "ormixlabs/custom" is only the entry in the image list. The order has to carry the name
    // typed into the docker field.
    EXPECT_EQ(after.back().at("image").as_string(),
              QString(c.image) == "ormixlabs/custom" ? "nvidia/cuda:12.2.0-base-ubuntu22.04" : std::string(c.image));
    dialog.reset();
  }
}

TEST_F(AddOrderDialogTest, RefusalsAndFailuresKeepTheDialogAndItsValues) {
  open();
  choose(dialog->imageField(), "ormixlabs/custom");
  // The form lets this text through because the field is filled, so the answer expected below is
  // "Unknown image" and not "Validation Failed".
  type("docker", "Not An Image");
  for (const char* field : {"ssh_password", "username", "access_token"}) type(field, "x");
  QTest::keyClicks(dialog->portEditor()->portEdit(0), "22");
  choose(dialog->currencyField(), "ORMIX-Blockchain");
  ASSERT_TRUE(submitAndWait());
  EXPECT_TRUE(dialog->errorText().startsWith("Unknown image")) << dialog->errorText().toStdString();
  EXPECT_TRUE(dialog->isVisible());
  shot("order-dialog-refused-light");
  // With the image name corrected, the faults added below are the only reason left for an order to
  // fail.
  type("docker", "nvidia/cuda:12.2.0");
  // An error status is a failure; an answer lost or unreadable after the order went out is
  // checked in the orders, which show none here (the faults answer instead of the marketplace).
  const QString notPlaced = "The marketplace did not place the order: server " + QString::number(server.at("id").as_int64());
  struct Case {
    const char* name;
    json::object fault;
    QString says;
  };
  // The last answer is valid JSON and even says "completed", yet it does not count as proof of an
  // order: it must end in the same message as the dropped and the malformed ones.
  const std::vector<Case> cases = {
      {"500", json::object{{"path", "/webapi/create_order"}, {"status", 500}, {"body", "{\"error\":\"boom\"}"}}, "Request Failed: "},
      {"dropped", json::object{{"path", "/webapi/create_order"}, {"drop", true}}, notPlaced},
      {"malformed",
       json::object{{"path", "/webapi/create_order"}, {"status", 200}, {"body", "{\"status\":"}, {"content_type", "application/json"}},
       notPlaced},
      {"no error text",
       json::object{{"path", "/webapi/create_order"}, {"status", 200}, {"body", "{\"status\":\"completed\"}"},
                    {"content_type", "application/json"}},
       notPlaced},
  };
  for (const auto& [name, fault, says] : cases) {
    // Each round adds one rule and submits once, relying on the rule of the round before being
    // used up; otherwise an earlier fault would answer in place of this one.
    market.market().faults().add(sim::FaultRule::fromJson(fault));
    ASSERT_TRUE(submitAndWait()) << name;
    EXPECT_TRUE(dialog->errorText().startsWith(says)) << name << ": " << dialog->errorText().toStdString();
    EXPECT_TRUE(dialog->isVisible()) << name;
    // The renter can try again, and so does this loop: a click on a disabled button would do
    // nothing in the next round.
    EXPECT_TRUE(dialog->createButton()->isEnabled()) << name;
    EXPECT_EQ(dialog->section()->textField("docker")->text(), "nvidia/cuda:12.2.0") << name;
  }
}

TEST_F(AddOrderDialogTest, ThePriceIsShownAndAPriceThatMovedIsAskedAboutAgain) {
  open();
  choose(dialog->imageField(), "ormixlabs/jupyter:ubuntu24.04-v2");
  QTest::mouseClick(dialog->section()->textField("jupyter_token")->generateButton(), Qt::LeftButton);
  QTest::mouseClick(dialog->section()->textField("ssh_password")->generateButton(), Qt::LeftButton);
  choose(dialog->currencyField(), "ORMIX-Blockchain");
  // The price comes from an answer that arrives later, so the text is read only once priceRead()
  // says it is there.
  ASSERT_TRUE(waitUntil([&] { return dialog->priceRead(); }, 15000));
  const double price = server.at("price").at("on_demand").at("ORMIX-Blockchain").to_number<double>();
  const QString shown = dialog->priceText();
  // The prefix stops at the bracket because the amount in dollars depends on an exchange rate; the
  // next check covers only its unit.
  EXPECT_TRUE(shown.startsWith(text_forms::doubleToQString(price) + " ORMIX-Blockchain a day (")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(" USD)")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("until you cancel it")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("\nBalance: ")) << shown.toStdString();
  // Spot: the bid typed is what it costs.
  choose(dialog->typeField(), "spot");
  type("spotprice", "123");
  // The bid is shown as a parsed number, so "123" reads "123.0", and the text follows the typing
  // without a wait.
  EXPECT_TRUE(dialog->priceText().startsWith("123.0 ORMIX-Blockchain a day")) << dialog->priceText().toStdString();
  // Back to the listed price, since a typed bid would not be affected by the change made below.
  choose(dialog->typeField(), "on-demand");
  shot("order-dialog-price-light");

  // The marketplace asks twice as much when the order is about to go: shown, asked about, not sent.
  Reply servers = market.web("/webapi/marketplace/servers", token);
  // Starts from the real listing and doubles this one server's ORMIX price, so 5 would become 10.
  // As everything else stays the same, the price is the only difference the dialog can react to.
  json::value moved = servers.json;
  for (auto& item : moved.as_object()["all_servers"].as_array())
    if (item.as_object().at("id") == server.at("id"))
      item.as_object()["price"].as_object()["on_demand"].as_object()["ORMIX-Blockchain"] = price * 2;
  sim::FaultRule dearer;
  dearer.path = "/webapi/marketplace/servers";
  dearer.status = 200;
  dearer.body = json::serialize(moved);
  // The dearer listing has to outlast the first submit. If it were gone by the second, the price
  // would seem to have moved back, and the dialog would have to ask again instead of sending.
  dearer.remaining = -1;
  market.market().faults().add(dearer);
  ASSERT_TRUE(submitAndWait());
  EXPECT_TRUE(dialog->errorText().startsWith("The price has changed")) << dialog->errorText().toStdString();
  EXPECT_TRUE(dialog->priceText().startsWith(text_forms::doubleToQString(price * 2) + " ORMIX-Blockchain a day"))
      << dialog->priceText().toStdString();
  // Counts from the marketplace's record of requests and not from its orders, so an order that was
  // sent and then refused would be noticed too. Each matching path adds 1, as true converts to
  // one.
  auto creates = [&] {
    std::size_t n = 0;
    for (const auto& seen : market.market().requests().entries()) n += seen.path == "/webapi/create_order";
    return n;
  };
  EXPECT_EQ(creates(), 0u) << "an order at a price the renter did not see went out";
  // Asked again, at the price now shown: sent.
  ASSERT_TRUE(submitAndWait());
  EXPECT_EQ(creates(), 1u);
  EXPECT_EQ(dialog->result(), QDialog::Accepted) << dialog->errorText().toStdString();
}

TEST_F(AddOrderDialogTest, AnOrderWhoseAnswerIsLostShowsAsPlacedAndIsNotSentTwice) {
  open();
  choose(dialog->imageField(), "ormixlabs/jupyter:ubuntu24.04-v2");
  QTest::mouseClick(dialog->section()->textField("jupyter_token")->generateButton(), Qt::LeftButton);
  QTest::mouseClick(dialog->section()->textField("ssh_password")->generateButton(), Qt::LeftButton);
  choose(dialog->currencyField(), "ORMIX-Blockchain");
  sim::FaultRule lost;
  lost.path = "/webapi/create_order";
  // The marketplace carries out the order and only then drops the connection. This differs from
  // the "drop" fault in the refusal test, where no order comes into being.
  lost.dropAfterActing = true;
  lost.delayMs = 800;  // time to try closing the dialog while it waits
  market.market().faults().add(lost);
  // Clicked directly because submitAndWait() would return only after the busy state that the next
  // lines examine.
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  ASSERT_TRUE(dialog->busy());
  // While the marketplace answers, the dialog stays: Escape and the window's close do nothing.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  dialog->close();
  QApplication::processEvents();
  EXPECT_TRUE(dialog->isVisible()) << "a busy dialog was closed";
  ASSERT_TRUE(waitUntil([&] { return !dialog->busy(); }, 15000));

  // Finds the order on this test's server. Zero means that none was found; otherwise the id is the
  // one that the dialog's message has to name.
  std::int64_t placed = 0;
  for (const auto& order : ordersAtTheMarketplace())
    if (order.at("si").as_int64() == server.at("id").as_int64()) placed = order.at("id").as_int64();
  ASSERT_NE(placed, 0);
  std::size_t creates = 0;
  for (const auto& seen : market.market().requests().entries()) creates += seen.path == "/webapi/create_order";
  // The dialog has to learn what became of the order by reading the orders, not by repeating the
  // request, which would rent a second time.
  EXPECT_EQ(creates, 1u) << "the order was sent again";
  EXPECT_TRUE(dialog->isVisible());
  // The dialog stays open with the order's number for the renter to read, instead of closing as it
  // does when an answer arrives normally.
  EXPECT_TRUE(dialog->placed());
  EXPECT_EQ(dialog->errorText(), "");
  EXPECT_EQ(dialog->statusText(), QStringLiteral("The marketplace placed the order: order %1 on server %2.")
                                      .arg(placed)
                                      .arg(server.at("id").as_int64()));
  EXPECT_FALSE(dialog->createButton()->isEnabled()) << "placed: not to be sent again";
  shot("order-dialog-placed-after-lost-answer-light");
  // Now it closes.
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(AddOrderDialogTest, TemplatesKeepTheSetupAndTheirSecretsInTheKeyring) {
  open();
  choose(dialog->imageField(), "ormixlabs/torch:2.0.1");
  type("webui_password", "web-secret-1");
  type("ssh_password", "ssh-secret-1");
  type("command", "echo hi");
  choose(dialog->currencyField(), "ORMIX-Blockchain");
  choose(dialog->typeField(), "spot");
  // Two above the minimum, and kept as text so that the very same string can be compared after the
  // template has been loaded again.
  const QString price = text_forms::doubleToQString(server.at("price").at("spot").at("ORMIX-Blockchain").to_number<double>() + 2);
  type("spotprice", price);
  QTest::mouseClick(dialog->portEditor()->addButton(), Qt::LeftButton);
  // Row 2 is the one just added; rows 0 and 1 came with the image.
  QTest::keyClicks(dialog->portEditor()->portEdit(2), "9000");
  dialog->saveAsTemplateBox()->setChecked(true);
  QTest::keyClicks(dialog->templateNameField(), "gpu-box");
  // Refused by the marketplace (a fault): the template is saved all the same.
  market.market().faults().add(sim::FaultRule::fromJson(json::object{{"path", "/webapi/create_order"}, {"status", 500}}));
  ASSERT_TRUE(submitAndWait());
  EXPECT_TRUE(dialog->errorText().startsWith("Request Failed: "));
  dialog.reset();

  // Secrets are in the keyring, not in the file nor in the log.
  const QByteArray file = app.config().fileText();
  // Shows that the template did reach the file. Without this, the missing secrets checked next
  // would prove nothing.
  EXPECT_TRUE(file.contains("gpu-box"));
  for (const char* secret : {"web-secret-1", "ssh-secret-1"}) {
    EXPECT_FALSE(file.contains(secret)) << secret;
    for (const QString& line : test_support::log_capture::lines()) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
  }
  // After a restart the template comes back whole.
  app.stop();
  // Stopping and starting on the same configuration makes the app read the template back from
  // storage. The dialog was freed beforehand because it belonged to the window of the first run.
  app.start();
  open();
  ASSERT_EQ(dialog->templateField()->box()->count(), 1);
  // Choosing the template sets the image, type and currency. The text fields, the bid and the
  // ports are checked only after the insert button has been clicked.
  choose(dialog->templateField(), "gpu-box");
  EXPECT_EQ(dialog->imageField()->current(), QString("ormixlabs/torch:2.0.1"));
  EXPECT_EQ(dialog->typeField()->current(), QString("spot"));
  EXPECT_EQ(dialog->currencyField()->current(), QString("ORMIX-Blockchain"));
  EXPECT_EQ(dialog->currentTemplateName(), QString("gpu-box"));
  EXPECT_TRUE(dialog->insertTemplateButton()->isVisible());
  QTest::mouseClick(dialog->insertTemplateButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->section()->textField("webui_password")->text(), "web-secret-1");
  EXPECT_EQ(dialog->section()->textField("ssh_password")->text(), "ssh-secret-1");
  EXPECT_EQ(dialog->section()->textField("command")->text(), "echo hi");
  EXPECT_EQ(dialog->spotPriceField()->text(), price);
  EXPECT_EQ(dialog->ports(), (PortList{{"22", "tcp"}, {"8888", "http"}, {"9000", "tcp"}}));
  // Choosing the image had already put two rows in the editor. Had the template's three been added
  // to them, there would be five, which the list of ports alone might not reveal.
  EXPECT_EQ(dialog->portEditor()->rowCount(), 3);
  // Inserting ends the choice, so no template is current any more for a later insert or delete.
  EXPECT_EQ(dialog->currentTemplateName(), std::nullopt);
  shot("order-dialog-template-inserted-light");
  // It rents as it was saved.
  ASSERT_TRUE(submitAndWait());
  EXPECT_EQ(dialog->errorText(), "");

  // Deleting it takes its secrets from the keyring too.
  open();
  choose(dialog->templateField(), "gpu-box");
  QTest::mouseClick(dialog->deleteTemplateButton(), Qt::LeftButton);
  // The deletion finishes some time after the click, so the store is read only once the entry has
  // left the list.
  ASSERT_TRUE(waitUntil([&] { return dialog->templateField()->box()->count() == 0; }, 15000));
  // The secrets are kept under the same key as the list of templates, so an empty map means that
  // none was left behind.
  EXPECT_TRUE(store().secretMap("templates").empty());
  EXPECT_FALSE(app.config().fileText().contains("gpu-box"));
}

// Choosing a template sets its image, and choosing an image empties every other field, the
// template list with it: the list shows nothing chosen, and a template saved next keeps no name
// of another template under "template".
TEST_F(AddOrderDialogTest, ChoosingATemplateLeavesTheTemplateListEmpty) {
  // Written straight to the store in its stored form, a list of JSON strings with a name and data,
  // and before open() so that the dialog finds it.
  await(store().setStringList(
      "templates", {QStringLiteral(R"({"name":"base","data":{"template":null,"image":"ormixlabs/torch:2.0.1","currency":"ORMIX-Blockchain","type":"on-demand","ports":[]}})")}));
  open();
  choose(dialog->templateField(), "base");
  EXPECT_EQ(dialog->imageField()->current(), QString("ormixlabs/torch:2.0.1"));
  EXPECT_EQ(dialog->templateField()->current(), std::nullopt) << "the image choice resets the template list";
  EXPECT_EQ(dialog->templateField()->box()->currentIndex(), -1);
  EXPECT_EQ(dialog->currentTemplateName(), QString("base")) << "the chosen template is still the one to insert or delete";
  EXPECT_TRUE(dialog->insertTemplateButton()->isVisible());
  type("webui_password", "web");
  type("ssh_password", "ssh");
  dialog->saveAsTemplateBox()->setChecked(true);
  QTest::keyClicks(dialog->templateNameField(), "copy");
  // The order is made to fail so that the test rests on the saved template alone.
  market.market().faults().add(sim::FaultRule::fromJson(json::object{{"path", "/webapi/create_order"}, {"status", 500}}));
  ASSERT_TRUE(submitAndWait());
  EXPECT_TRUE(dialog->errorText().startsWith("Request Failed: ")) << dialog->errorText().toStdString();
  // Reads back what was stored and not what the dialog shows. The new template is expected after
  // "base", at index 1.
  const auto saved = OrderTemplates(store()).load();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1].at("name").as_string(), "copy");
  EXPECT_TRUE(saved[1].at("data").at("template").is_null()) << json_text::write(saved[1]);
}

// "Save as Template" with no name is not skipped in silence: the name is asked for next to its
// field and nothing goes out until it is given or the box is unticked.
TEST_F(AddOrderDialogTest, SaveAsTemplateNeedsAName) {
  // Finds the visible message that mentions the template name. Hidden labels are passed over, as
  // text left in them is not shown to the user, and an empty result means that there is no such
  // message.
  const auto nameMessage = [&]() -> QString {
    for (QLabel* label : dialog->findChildren<QLabel*>("fieldMessage"))
      if (label->isVisible() && label->text().contains("Template Name")) return label->text();
    return {};
  };
  const auto creates = [&] {
    std::size_t n = 0;
    for (const auto& seen : market.market().requests().entries()) n += seen.path == "/webapi/create_order";
    return n;
  };
  // Fills in everything except the template name, so that the name alone can hold the order back.
  const auto fill = [&] {
    choose(dialog->imageField(), "ormixlabs/jupyter:ubuntu24.04-v2");
    QTest::mouseClick(dialog->section()->textField("jupyter_token")->generateButton(), Qt::LeftButton);
    QTest::mouseClick(dialog->section()->textField("ssh_password")->generateButton(), Qt::LeftButton);
    choose(dialog->currencyField(), "ORMIX-Blockchain");
    dialog->saveAsTemplateBox()->setChecked(true);
  };
  struct Case {
    const char* name;
    const char* typed;  // in "Template Name"
    bool untick;        // then the box is unticked instead of a name given
    const char* given;  // the name given after the refusal
  };
  const std::vector<Case> cases = {
      {"blank, then unticked", "", true, nullptr},
      {"spaces only, then named", "   ", false, "named"},
  };
  for (const Case& c : cases) {
    server = freeServer(market, token);
    open();
    fill();
    QTest::keyClicks(dialog->templateNameField(), c.typed);
    // The record still holds the order of the round before, so the check goes by the difference:
    // the first round goes from 0 to 1 and the second from 1 to 2.
    const std::size_t before = creates();
    ASSERT_TRUE(submitAndWait()) << c.name;
    EXPECT_EQ(dialog->errorText(), "Validation Failed") << c.name;
    EXPECT_EQ(nameMessage(), "Template Name is required") << c.name;
    EXPECT_EQ(creates(), before) << c.name << ": sent without the name";
    // A key that was never written and an empty list both count as no template saved.
    EXPECT_FALSE(store().getStringList("templates").has_value() && !store().getStringList("templates")->isEmpty()) << c.name;
    if (std::string(c.name).starts_with("blank")) shot("order-dialog-template-name-required-light");
    if (c.untick) {
      dialog->saveAsTemplateBox()->setChecked(false);
    } else {
      // The three spaces typed earlier are still in the field, so it now holds "   named". This is
      // why the saved name is trimmed before it is compared.
      QTest::keyClicks(dialog->templateNameField(), c.given);
      EXPECT_EQ(nameMessage(), "") << c.name << ": typing takes the message away";
    }
    ASSERT_TRUE(submitAndWait()) << c.name;
    EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.name << ": " << dialog->errorText().toStdString();
    EXPECT_EQ(creates(), before + 1) << c.name;
    const auto saved = OrderTemplates(store()).load();
    if (c.untick) {
      EXPECT_TRUE(saved.empty()) << c.name;
    } else {
      // Exactly one, because the unticked round before this one saved none.
      ASSERT_EQ(saved.size(), 1u) << c.name;
      EXPECT_EQ(json_text::toQString(saved[0].at("name").as_string()).trimmed(), QString(c.given)) << c.name;
    }
    dialog.reset();
  }
}

// A template stored by an older version with its secrets in clear text is read as it is; saving
// one under an existing name replaces it in place, a new name appends.
TEST_F(AddOrderDialogTest, TemplatesInClearTextAndReplacedInPlace) {
  const QString old = QStringLiteral(R"({"name":"old","data":{"template":null,"image":"ormixlabs/hiveos:0.4","currency":"ORMIX-Blockchain","type":"on-demand","rig_id":"R9","rig_password":"clear-pw","ports":[]}})");
  // The middle element is not JSON. load() has to pass over it without failing, while the stored
  // list keeps it in its place.
  await(store().setStringList("templates", {old, QStringLiteral("not json"), QStringLiteral(R"({"name":"second","data":{}})")}));
  OrderTemplates templates(store());
  auto loaded = templates.load();
  ASSERT_EQ(loaded.size(), 2u) << "the element that is not a template is left out";
  EXPECT_EQ(loaded[0].at("data").at("rig_password").as_string(), "clear-pw");
  // "old" is already at index 0, so its entry is rewritten there, and the new password takes the
  // place of the one in clear text.
  await(templates.save("old", json::object{{"image", "ormixlabs/hiveos:0.4"}, {"rig_password", "new-pw"}}));
  await(templates.save("third", json::object{{"image", "ormixlabs/torch:2.0.1"}}));
  // The raw list holds four elements, "old", "not json", "second" and "third", whereas load()
  // would count only the templates among them.
  const QStringList stored = *store().getStringList("templates");
  ASSERT_EQ(stored.size(), 4);
  EXPECT_TRUE(stored[0].contains("\"old\"")) << "replaced in place";
  // Saving takes the secret out of the stored text. The load below has to put it back, so callers
  // see a complete template either way.
  EXPECT_FALSE(stored[0].contains("new-pw"));
  EXPECT_EQ(stored[1], "not json") << "kept as it was";
  EXPECT_TRUE(stored[3].contains("third"));
  loaded = templates.load();
  EXPECT_EQ(loaded[0].at("data").at("rig_password").as_string(), "new-pw");
  // Resetting all settings removes the template secrets too.
  await(store().remove("templates"));
  // The key was removed through the store, without OrderTemplates taking part, so the store itself
  // has to drop the secrets that belong to a key.
  EXPECT_TRUE(store().secretMap("templates").empty());
}

}  // namespace
