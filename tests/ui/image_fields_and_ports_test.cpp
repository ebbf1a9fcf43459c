// The fields each container image asks for when renting, the password generator behind their
// generate buttons, and the port forwarding editor: real widgets on the offscreen platform.

#include "domain/rules/password.h"
#include "presentation/components/form.h"
#include "presentation/components/form_fields.h"
#include "presentation/components/form_text_field.h"
#include "presentation/components/port_forwarding.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <boost/json.hpp>
#include <gtest/gtest.h>
#include <memory>

namespace json = boost::json;

namespace {

// Does nothing unless the environment variable names a folder, so ordinary runs write no files.
// Events are processed before the resize so that newly shown messages count in the size hint, and
// again after it so that the new layout is in the picture.
void saveShot(QWidget& widget, const QString& name) {
  const QString dir = qEnvironmentVariable("BRIMVALE_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QApplication::processEvents();
  widget.resize(widget.width(), widget.sizeHint().height());
  QApplication::processEvents();
  widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

TEST(GeneratePassword, EighteenCharactersOfTheAlphabetEveryOneLikely) {
  const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  QSet<QString> seen;
  QHash<QChar, int> counts;
  for (int i = 0; i < 4000; ++i) {
    const QString password = utils::generatePassword();
    ASSERT_EQ(password.size(), 18);
    for (QChar c : password) {
      ASSERT_TRUE(alphabet.contains(c)) << password.toStdString();
      ++counts[c];
    }
    seen << password;
  }
  // With 62 possible characters in 18 places a chance repeat is practically impossible, so a
  // repeat would point to a generator that restarts from the same state.
  EXPECT_EQ(seen.size(), 4000) << "no password repeats";
  // 72,000 characters: about 1,161 of each; a skewed draw (a byte taken modulo 62 without
  // redrawing) would give the first eight characters a fifth more than the rest.
  ASSERT_EQ(counts.size(), 62);
  // The bounds lie nearly five standard deviations (about 34) from 1,161, so a fair generator
  // practically never fails. The modulo skew would give the first eight characters 5/256 of
  // 72,000, about 1,406 each, well over 1,330. A character never drawn has no entry to loop over,
  // which is why the number of entries is checked first.
  for (auto it = counts.begin(); it != counts.end(); ++it) {
    EXPECT_GT(it.value(), 1000) << QString(it.key()).toStdString();
    EXPECT_LT(it.value(), 1330) << QString(it.key()).toStdString();
  }
}

// One row of the table below: how to build a section on a form and what it must then contain. The
// order of fields matters, because it is compared with the order in which the form lists its
// values.
struct SectionCase {
  const char* name;
  std::function<ImageFieldsSection*(Form&)> make;
  std::vector<std::pair<const char*, const char*>> fields;  // form name, label, in order
  std::vector<const char*> required;
  std::vector<const char*> generated;
};

// Required and generated are separate lists because they can differ: DockerFields requires four
// fields but offers a generate button only for ssh_password.
std::vector<SectionCase> sections() {
  return {
      {"UbuntuFields", [](Form& f) { return new UbuntuFields(f); },
       {{"jupyter_token", "Jupyter Token"}, {"ssh_password", "SSH Password"}, {"command", "Init Command"}, {"remember_password", "Remember Password"}},
       {"jupyter_token", "ssh_password"}, {"jupyter_token", "ssh_password"}},
      {"JupiterFields", [](Form& f) { return new JupiterFields(f); },
       {{"webui_password", "WebUI password"}, {"ssh_password", "SSH Password"}, {"command", "Init Command"}, {"remember_password", "Remember Password"}},
       {"webui_password", "ssh_password"}, {"webui_password", "ssh_password"}},
      {"HiveFields", [](Form& f) { return new HiveFields(f); },
       {{"rig_id", "Rig ID"}, {"rig_password", "Rig Password"}}, {"rig_id", "rig_password"}, {"rig_id", "rig_password"}},
      {"DockerFields", [](Form& f) { return new DockerFields(f); },
       {{"docker", "Docker Image"}, {"ssh_password", "SSH Password"}, {"username", "Username"}, {"access_token", "Access Token"}, {"command", "Init Command"}},
       {"docker", "ssh_password", "username", "access_token"}, {"ssh_password"}},
  };
}

TEST(ImageFields, EachSectionHasItsFieldsRulesAndGenerateButtons) {
  for (const SectionCase& c : sections()) {
    SCOPED_TRACE(c.name);
    // Declared before the section so that it outlives it: the section takes its fields out of the
    // form when it is destroyed.
    Form form;
    std::unique_ptr<ImageFieldsSection> section(c.make(form));
    section->resize(480, section->sizeHint().height());
    section->show();
    // The form holds the section's fields in order, each named and labelled as the table says.
    std::vector<std::string> names;
    for (const auto& [name, value] : form.values()) names.emplace_back(name);
    std::vector<std::string> expected;
    for (const auto& [name, label] : c.fields) expected.emplace_back(name);
    EXPECT_EQ(names, expected);
    for (const auto& [name, label] : c.fields) {
      const auto* widget = section->findChild<QWidget*>(QStringLiteral("field_") + name);
      ASSERT_NE(widget, nullptr) << name;
      // The accessible name may sit on any control inside the field's widget, so all descendants
      // are searched and one match is enough.
      bool labelled = false;
      for (const QWidget* child : widget->findChildren<QWidget*>()) labelled |= child->accessibleName() == QLatin1String(label);
      EXPECT_TRUE(labelled) << name << " has no control named " << label;
    }
    // Blank required fields show their message; optional ones never do.
    for (const auto& [name, label] : c.fields)
      if (auto* text = section->textField(name)) text->setText(QStringLiteral("   "));
    // Three spaces were typed into the text fields, so this also shows that whitespace alone
    // counts as empty.
    EXPECT_FALSE(form.validate());
    for (const auto& [name, label] : c.fields) {
      auto* text = section->textField(name);
      // Fields that are not text fields give null here and have no message to compare.
      if (!text) continue;
      const bool required = std::find_if(c.required.begin(), c.required.end(), [&](const char* r) { return QLatin1String(r) == name; }) != c.required.end();
      EXPECT_EQ(text->message(), required ? QStringLiteral("This field cannot be empty.") : QString()) << name;
    }
    saveShot(*section, QStringLiteral("image-fields-") + QString::fromLatin1(c.name).toLower() + QStringLiteral("-messages"));
    // A generate button replaces what the field holds with a new password.
    for (const char* name : c.generated) {
      auto* text = section->textField(name);
      ASSERT_NE(text, nullptr) << name;
      ASSERT_NE(text->generateButton(), nullptr) << name;
      text->setText(QStringLiteral("typed before"));
      QTest::mouseClick(text->generateButton(), Qt::LeftButton);
      const QString first = text->text();
      EXPECT_EQ(first.size(), 18) << name;
      // The first click shows that typed text is replaced, the second that each click draws a new
      // password instead of repeating the last one.
      QTest::mouseClick(text->generateButton(), Qt::LeftButton);
      EXPECT_NE(text->text(), first) << name;
      // The form has to follow the button as it follows typing, otherwise the old password would
      // be submitted.
      EXPECT_EQ(form.values().at(name).as_string(), text->text().toStdString()) << name;
    }
    for (const auto& [name, label] : c.fields)
      if (auto* text = section->textField(name); text && std::string(name) != "command") text->setText(QStringLiteral("value"));
    // The command field was skipped above and still holds only spaces, so passing here also shows
    // that a blank optional field does not block the form.
    EXPECT_TRUE(form.validate()) << "all required fields filled";
    // Gone with the section: the form no longer holds its fields.
    section.reset();
    EXPECT_TRUE(form.values().empty());
  }
}

// Covers values that are easy to confuse: null for a field never touched or left empty, and false
// for a box that was ticked and then cleared.
TEST(ImageFields, InitCommandKeepsFiveLinesAndRememberPasswordStartsWithoutAValue) {
  Form form;
  UbuntuFields section(form);
  FormTextField* command = section.textField("command");
  auto* editor = qobject_cast<QPlainTextEdit*>(command->editor());
  ASSERT_NE(editor, nullptr);
  editor->setPlainText("1\n2\n3\n4\n5\n6\n7");
  // The limit cuts the text itself: of seven lines set at once, the last two are dropped.
  EXPECT_EQ(command->text(), "1\n2\n3\n4\n5");
  EXPECT_TRUE(form.values().at("remember_password").is_null());
  auto* remember = section.findChild<QCheckBox*>();
  ASSERT_NE(remember, nullptr);
  remember->setChecked(true);
  EXPECT_EQ(form.values().at("remember_password"), json::value(true));
  remember->setChecked(false);
  EXPECT_EQ(form.values().at("remember_password"), json::value(false));
  EXPECT_TRUE(form.values().at("jupyter_token").is_null()) << "an empty text is no value";
}

// The rules are static functions, so they can be checked without building an editor. Valid ports
// run from 1 to 65535, both ends included, and an empty message means the value is accepted.
TEST(PortForwardingEditor, PortAndTypeMessages) {
  for (const auto& [port, message] : std::vector<std::pair<QString, QString>>{
           {"", "Port is required"}, {"0", "Invalid port number"}, {"65536", "Invalid port number"}, {"abc", "Invalid port number"},
           {"-1", "Invalid port number"}, {"2.5", "Invalid port number"}, {"1", ""}, {"65535", ""}, {"22", ""}})
    EXPECT_EQ(PortForwarding::portMessageFor(port), message) << port.toStdString();
  const PortList oneHttp = {{"22", "tcp"}, {"8888", "http"}};
  const PortList twoHttp = {{"80", "http"}, {"8888", "http"}};
  EXPECT_EQ(PortForwarding::typeMessageFor("http", oneHttp), "");
  // The list passed in includes the row being judged, so one HTTP entry is fine and two are too
  // many. The rows that are not HTTP stay free of the message, as the next check shows.
  EXPECT_EQ(PortForwarding::typeMessageFor("http", twoHttp), "Only one HTTP port is allowed");
  EXPECT_EQ(PortForwarding::typeMessageFor("tcp", twoHttp), "");
  EXPECT_EQ(PortForwarding::typeMessageFor("", oneHttp), "Type is required");
}

// The editor works on a copy of the list it is given and passes the complete list to the callback
// after an edit, so reported.back() is the current state.
TEST(PortForwardingEditor, EditsItsOwnCopyAndReportsTheWholeList) {
  const PortList defaults = {{"22", "tcp"}, {"8888", "http"}};
  std::vector<PortList> reported;
  PortForwarding editor(defaults, [&](const PortList& ports) { reported.push_back(ports); });
  editor.resize(460, 300);
  editor.show();
  ASSERT_EQ(editor.rowCount(), 2);
  EXPECT_EQ(editor.portEdit(0)->text(), "22");
  EXPECT_EQ(editor.typeBox(1)->currentText(), "HTTP");
  EXPECT_TRUE(editor.validate());

  QTest::mouseClick(editor.addButton(), Qt::LeftButton);
  ASSERT_EQ(editor.rowCount(), 3);
  // A new row starts as tcp with an empty port and is reported straight away, although the list
  // does not validate yet.
  EXPECT_EQ(reported.back(), (PortList{{"22", "tcp"}, {"8888", "http"}, {"", "tcp"}}));
  EXPECT_FALSE(editor.validate());
  EXPECT_EQ(editor.portMessage(2), "Port is required");

  QTest::keyClicks(editor.portEdit(2), "80");
  EXPECT_EQ(reported.back()[2].port, "80");
  editor.typeBox(2)->setCurrentIndex(1);
  // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the test sends
  // the signal itself to stand in for the choice.
  Q_EMIT editor.typeBox(2)->activated(1);
  EXPECT_EQ(reported.back()[2].type, "http");
  EXPECT_FALSE(editor.validate());
  // Both HTTP rows carry the message, the older one included, because either could be changed to
  // resolve the clash.
  EXPECT_EQ(editor.typeMessage(1), "Only one HTTP port is allowed");
  EXPECT_EQ(editor.typeMessage(2), "Only one HTTP port is allowed");
  EXPECT_EQ(editor.typeMessage(0), "");
  saveShot(editor, QStringLiteral("port-forwarding-messages"));
  // Changing row 1 to TCP leaves row 2 as the only HTTP row, so its message has to go although
  // that row was not touched.
  editor.typeBox(1)->setCurrentIndex(0);
  Q_EMIT editor.typeBox(1)->activated(0);
  EXPECT_TRUE(editor.validate()) << "one HTTP port again";
  EXPECT_EQ(editor.typeMessage(2), "");

  // The dialog gives back the list it was handed: the working list stays as edited.
  editor.setPorts(defaults);
  // The defaults have two rows and the working list three, so the editor compares with the list it
  // was last handed, not with its own edited one. Otherwise a parent that passes the same list
  // again would wipe the user's edits.
  EXPECT_EQ(editor.rowCount(), 3);
  // Another list replaces it.
  editor.setPorts({});
  EXPECT_EQ(editor.rowCount(), 0);
  EXPECT_TRUE(editor.validate()) << "no ports is a valid list";
  editor.setPorts({{"", "tcp"}});
  ASSERT_EQ(editor.rowCount(), 1);
  QTest::mouseClick(editor.deleteButton(0), Qt::LeftButton);
  EXPECT_EQ(editor.rowCount(), 0);
  // Deleting the last row reports an empty list rather than staying silent.
  EXPECT_TRUE(reported.back().empty());
}

}  // namespace
