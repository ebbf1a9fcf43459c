#include "shell/single_instance.h"

#include "infrastructure/storage/private_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstance, "brimvale.instance")

namespace {

using namespace std::chrono_literals;

const char* const kLockName = "instance.lock";
const QByteArray kAsk = QByteArrayLiteral("show-window\n");
const QByteArray kDone = QByteArrayLiteral("shown\n");
// A lock file whose owner cannot be told (left empty by a start killed while making it) is taken
// over after this; a running owner's is never.
constexpr auto kStaleAfter = 3s;
// How long a second start keeps trying: the first may be between taking the lock and answering,
// or ending.
constexpr auto kPatience = 5s;
// Past this a socket path does not fit in the address of a Unix socket.
constexpr int kLongestSocketPath = 100;

}  // namespace

SingleInstance::SingleInstance(QString configDir, QObject* parent) : QObject(parent), folder_(std::move(configDir)) {}

SingleInstance::~SingleInstance() {
  // The socket goes before the lock: a start that finds the lock free finds no stale socket.
  if (server_) server_->close();
  lock_.reset();
}

QString SingleInstance::socketPathFor(const QString& canonicalFolder) {
  // Private to the user (0700, checked by Qt), so no one else can answer in the window's place.
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return {};
  const QByteArray hash = QCryptographicHash::hash(canonicalFolder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
  const QString path = QDir(runtime).filePath(QStringLiteral("brimvale-") + QString::fromLatin1(hash));
  return QFile::encodeName(path).size() <= kLongestSocketPath ? path : QString();
}

SingleInstance::Role SingleInstance::claim() {
  if (const QString problem = private_files::ensureFolder(folder_); !problem.isEmpty()) {
    // The store will say what is wrong with the folder; nothing here can tell other starts apart.
    qCWarning(lcInstance).noquote() << "cannot tell other starts apart:" << problem;
    return Role::First;
  }
  const QString canonical = QFileInfo(folder_).canonicalFilePath();
  socketPath_ = socketPathFor(canonical);
  lock_ = std::make_unique<InterProcessLock>(QDir(canonical).filePath(QString::fromLatin1(kLockName)), kStaleAfter);
  const QDeadlineTimer deadline(kPatience);
  for (;;) {
    switch (lock_->take(0ms)) {
      case InterProcessLock::Outcome::Taken:
        listen();
        return Role::First;
      case InterProcessLock::Outcome::Failed:
        qCWarning(lcInstance).noquote() << "cannot tell other starts apart:" << lock_->problem();
        lock_.reset();
        return Role::First;
      case InterProcessLock::Outcome::HeldElsewhere:
        if (tellRunning()) return Role::Told;
        break;
    }
    if (deadline.hasExpired()) break;
    QThread::msleep(100);
  }
  lock_.reset();
  problem_ = QStringLiteral("brimvale is already running with the configuration folder %1 but does not answer. "
                            "Close it, or start this one with another --config-dir.")
                 .arg(QDir::toNativeSeparators(canonical));
  return Role::NoAnswer;
}

bool SingleInstance::tellRunning() {
  if (socketPath_.isEmpty()) return false;
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(1000)) return false;
  socket.write(kAsk);
  if (!socket.waitForBytesWritten(1000)) return false;
  QByteArray reply;
  while (!reply.contains('\n') && socket.waitForReadyRead(2000)) reply += socket.readAll();
  if (reply != kDone) return false;
  qCInfo(lcInstance) << "the running window of this configuration was brought forward";
  return true;
}

void SingleInstance::listen() {
  if (socketPath_.isEmpty()) {
    qCWarning(lcInstance) << "no private runtime folder for the socket: a second start will not find this window";
    return;
  }
  // The lock is ours, so a socket left there is a crashed start's.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) {
    qCWarning(lcInstance) << "a second start will not find this window:" << server_->errorString();
    return;
  }
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_->nextPendingConnection()) answer(socket);
  });
  qCInfo(lcInstance).noquote() << "other starts of this configuration are answered at" << socketPath_;
}

void SingleInstance::answer(QLocalSocket* socket) {
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
    // The question is one short line; anything else ends the conversation.
    const auto refuse = [socket] {
      socket->abort();
      socket->deleteLater();
    };
    if (!socket->canReadLine()) {
      if (socket->bytesAvailable() > kAsk.size()) refuse();
      return;
    }
    if (socket->readLine(kAsk.size() + 1) != kAsk) {
      refuse();
      return;
    }
    qCInfo(lcInstance) << "another start of this configuration asked for the window";
    if (window_) bringForward(window_);
    else wantedEarly_ = true;
    socket->write(kDone);
    socket->disconnectFromServer();
  });
}

void SingleInstance::setWindow(QWidget* window) {
  window_ = window;
  if (wantedEarly_ && window) bringForward(window);
  wantedEarly_ = false;
}

void SingleInstance::bringForward(QWidget* window) {
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
  qCInfo(lcInstance) << "the window was brought forward";
}
