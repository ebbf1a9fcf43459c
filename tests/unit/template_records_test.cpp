// The order templates as stored: keyring identities and the secrets put back into each template.

#include "foundation/json_text.h"
#include "infrastructure/repositories/template_records.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace {

QString element(const QString& name, const QString& password) {
  return QStringLiteral(R"({"name":"%1","data":{"rig_password":"%2"}})").arg(name, password);
}

QString secret(const QString& password) { return QStringLiteral(R"({"rig_password":"%1"})").arg(password); }

}  // namespace

// Hand-edited lists may hold a name that reads like a numbered one: each template still has a
// keyring entry of its own, so reading and saving never hands one template another's secrets.
TEST(TemplateRecords, EveryTemplateHasAnIdentityOfItsOwn) {
  const struct {
    QStringList names;
    std::vector<QString> identities;
  } cases[] = {
      {{"a", "b", "a"}, {"a", "b", "a#2"}},
      {{"a", "a", "a#2"}, {"a", "a#2", "a#2#2"}},
      {{"a#2", "a", "a"}, {"a#2", "a", "a#3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.join(' ').toStdString());
    QStringList elements;
    for (const QString& name : c.names) elements << element(name, "");
    const auto ids = template_records::identities(elements);
    ASSERT_EQ(ids.size(), c.identities.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], c.identities[i]) << i;
  }
  EXPECT_FALSE(template_records::identities({"not json", "[1]", R"({"name":5})"})[0]);
}

TEST(TemplateRecords, SecretsSavedAgainComeBackToTheirOwnTemplate) {
  // The third holds its password in clear text, as an older file may.
  const QStringList stored = {element("a", ""), element("a", ""), element("a#2", "clear")};
  const std::map<QString, QString> keyring = {{"a", secret("one")}, {"a#2", secret("two")}};
  const auto read = template_records::load(stored, keyring);
  ASSERT_EQ(read.size(), 3u);
  const char* expected[] = {"one", "two", "clear"};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read[i].at("data").at("rig_password"), expected[i]) << i;

  // Saved again as the dialog saves: the file keeps markers, the keyring the secrets.
  QStringList written;
  std::vector<boost::json::object> secrets;
  for (const auto& record : read) {
    auto parts = template_records::splitSecrets(record.at("data").as_object());
    written << json_text::writeQ(boost::json::object{{"name", record.at("name")}, {"data", std::move(parts.data)}});
    secrets.push_back(std::move(parts.secrets));
  }
  const auto ids = template_records::identities(written);
  std::map<QString, QString> kept;
  for (std::size_t i = 0; i < ids.size(); ++i) kept[*ids[i]] = json_text::writeQ(secrets[i]);
  const auto again = template_records::load(written, kept);
  ASSERT_EQ(again.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(again[i].at("data").at("rig_password"), expected[i]) << i;
}
