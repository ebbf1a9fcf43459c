/*
 * Reads, writes and removes keychain entries of one service without letting a silent keyring hold
 * up the caller for long. Each operation first asks quiet(), then starts a job whose finished
 * handler copies the outcome into the coroutine's locals, and waits for it with a time limit. A
 * timeout in one operation starts a quiet period shared by all three through quietUntil_, during
 * which calls are answered at once without a job.
 */
#include "infrastructure/services/secret_vault.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

// Waits for a keychain job; a job that does not finish in time is treated as a locked keyring.
// The job deletes itself when it finishes, late or not.
QCoro::Task<bool> finished(QKeychain::Job* job, int timeoutMs) {
  QPointer<QKeychain::Job> guard(job);
  job->setAutoDelete(true);
  job->start();
  // The timed wait gives an empty optional when time runs out. True therefore means only that the
  // job ended, perhaps with an error; the caller's handler has recorded which.
  auto result = co_await qCoro(job, &QKeychain::Job::finished, std::chrono::milliseconds(timeoutMs));
  co_return result.has_value();
}

}  // namespace

SecretVault::SecretVault(QString service, int timeoutMs, int quietAfterTimeoutMs)
    : service_(std::move(service)), timeoutMs_(timeoutMs), quietAfterTimeoutMs_(quietAfterTimeoutMs) {}

// Fills in the reason only when it returns true. With a quiet period of 5000 ms, a timeout at
// 10000 refuses calls up to 14999 and lets them through again from 15000.
bool SecretVault::quiet(QString* reason) const {
  if (QDeadlineTimer::current().deadline() >= quietUntil_) return false;
  *reason = QStringLiteral("the keyring did not answer a moment ago");
  return true;
}

void SecretVault::timedOut() { quietUntil_ = QDeadlineTimer::current().deadline() + quietAfterTimeoutMs_; }

QCoro::Task<SecretVault::ReadResult> SecretVault::read(QString key) {
  if (QString reason; quiet(&reason)) co_return ReadResult{Status::Unavailable, {}, reason};
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setKey(key);
  // Without this the library could fall back to storing secrets as plain text when no keyring is
  // available.
  job->setInsecureFallback(false);
  QPointer<QKeychain::ReadPasswordJob> guard(job);
  // The job may finish synchronously inside start(); capture its outcome through the signal.
  ReadResult out;
  QObject::connect(job, &QKeychain::Job::finished, job, [&out, job] {
    if (job->error() == QKeychain::NoError) {
      out.status = Status::Ok;
      out.value = job->textData();
    } else if (job->error() == QKeychain::EntryNotFound) {
      // A missing entry is a proper answer from the keyring, so it is kept apart from a keyring
      // that failed.
      out.status = Status::NotFound;
    } else {
      out.status = Status::Unavailable;
      out.error = job->errorString();
    }
  });
  const bool done = co_await finished(job, timeoutMs_);
  if (!done) {
    // The handler writes to a local of this coroutine, which is gone once it returns; a job that
    // finishes late must not call it. The guard is null if the job has already been deleted.
    if (guard) QObject::disconnect(guard, nullptr, nullptr, nullptr);
    timedOut();
    co_return ReadResult{Status::Unavailable, {}, QStringLiteral("the keyring did not answer in time")};
  }
  co_return out;
}

// Returns the reason for a failure, or an empty string once the value is stored.
QCoro::Task<QString> SecretVault::write(QString key, QString value) {
  if (QString reason; quiet(&reason)) co_return reason;
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(key);
  job->setInsecureFallback(false);
  job->setTextData(value);
  QPointer<QKeychain::WritePasswordJob> guard(job);
  QString error;
  QObject::connect(job, &QKeychain::Job::finished, job, [&error, job] {
    if (job->error() != QKeychain::NoError) error = job->errorString();
  });
  const bool done = co_await finished(job, timeoutMs_);
  if (!done) {
    if (guard) QObject::disconnect(guard, nullptr, nullptr, nullptr);
    timedOut();
    co_return QStringLiteral("the keyring did not answer in time");
  }
  co_return error.isEmpty() ? QString() : error;
}

QCoro::Task<QString> SecretVault::remove(QString key) {
  if (QString reason; quiet(&reason)) co_return reason;
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setKey(key);
  job->setInsecureFallback(false);
  QPointer<QKeychain::DeletePasswordJob> guard(job);
  QString error;
  QObject::connect(job, &QKeychain::Job::finished, job, [&error, job] {
    // Removing an entry that does not exist counts as success, since the wanted state is already
    // there.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) error = job->errorString();
  });
  const bool done = co_await finished(job, timeoutMs_);
  if (!done) {
    if (guard) QObject::disconnect(guard, nullptr, nullptr, nullptr);
    timedOut();
    co_return QStringLiteral("the keyring did not answer in time");
  }
  co_return error;
}
