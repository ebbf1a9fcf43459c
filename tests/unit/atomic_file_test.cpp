// Whole-file writes for files that are the user's alone: the temporary file is 0600 before its
// first byte, whatever the umask, and so is the file it becomes.
#include "infrastructure/storage/atomic_file.h"
#include "support/scoped_umask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

// The mode of a file this process has open under `folder` (named or not), found through
// /proc/self/fd; nothing when there is none.
std::optional<int> modeOfOpenFileIn(const QString& folder) {
  for (int fd = 0; fd < 1024; ++fd) {
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    char target[4096];
    const ssize_t size = ::readlink(link.constData(), target, sizeof target);
    if (size <= 0 || !QByteArray(target, int(size)).startsWith(QFile::encodeName(folder) + '/')) continue;
    struct stat st {};
    if (::stat(link.constData(), &st) == 0) return int(st.st_mode & 07777);
  }
  return std::nullopt;
}

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(AtomicFileTest, AFileForTheOwnerOnlyIsTheirsFromTheStart) {
  struct Case {
    const char* name;
    QByteArray before;  // a file already there, open to all; empty: none
    bool throughLink = false;
  };
  const std::vector<Case> cases = {
      {"a new file", {}},
      {"replacing a file open to all", "old"},
      {"through a link to the file", "old", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    test_support::ScopedUmask permissive(0);
    const QString target = dir.filePath(QStringLiteral("secret.json"));
    if (!c.before.isEmpty()) {
      QFile old(target);
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write(c.before);
    }
    QString path = target;
    if (c.throughLink) {
      path = dir.filePath(QStringLiteral("link.json"));
      ASSERT_TRUE(QFile::link(target, path));
    }
    {
      atomic_file::Writer writer(path, atomic_file::Access::OwnerOnly);
      ASSERT_EQ(writer.open(), QString());
      EXPECT_EQ(modeOfOpenFileIn(dir.path()), 0600) << "before the first byte";
      ASSERT_EQ(writer.append("new"), QString());
      ASSERT_EQ(writer.commit(), QString());
    }
    EXPECT_EQ(bytesOf(path), "new");
    EXPECT_EQ(test_support::modeOf(QFile::encodeName(target).constData()), 0600);
    if (c.throughLink) EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link stays a link";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), c.throughLink ? 2 : 1) << "no temporary file left";
  }
}

// A writer dropped before its commit leaves the file as it was and nothing beside it.
TEST(AtomicFileTest, AnUnfinishedOwnerOnlyWriteLeavesNoTrace) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("secret.json"));
  {
    atomic_file::Writer writer(path, atomic_file::Access::OwnerOnly);
    ASSERT_EQ(writer.open(), QString());
    ASSERT_EQ(writer.append("half"), QString());
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}
