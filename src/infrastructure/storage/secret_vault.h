#pragma once
// The operating system's protected secret storage (Secret Service on Linux, through QtKeychain).
// One item per key. Every call is guarded by a time-out so a hung or locked keyring never
// stalls the program; a failure is reported as "unavailable" and the caller decides. After a
// time-out the keyring is left alone for a while (calls fail at once): a keyring that hangs
// on an unanswered prompt would otherwise cost the full time-out on every call, and stack
// prompts on the desktop.

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class SecretVault {
 public:
  enum class Status { Ok, NotFound, Unavailable };
  struct ReadResult {
    Status status = Status::NotFound;
    QString value;
    QString error;  // a readable reason when unavailable; never contains the secret
  };

  // `service` separates this program's items (and a test's or a demo's) from everyone else's.
  explicit SecretVault(QString service, int timeoutMs = 10000, int quietAfterTimeoutMs = 30000);
  virtual ~SecretVault() = default;

  const QString& service() const { return service_; }

  virtual QCoro::Task<ReadResult> read(QString key);
  // Returns an empty text on success, otherwise the reason.
  virtual QCoro::Task<QString> write(QString key, QString value);
  virtual QCoro::Task<QString> remove(QString key);

 private:
  bool quiet(QString* reason) const;
  void timedOut();

  QString service_;
  int timeoutMs_;
  int quietAfterTimeoutMs_;
  qint64 quietUntil_ = 0;  // monotonic milliseconds
};
