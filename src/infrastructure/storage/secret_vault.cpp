#include "infrastructure/storage/secret_vault.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <coroutine>
#include <functional>
#include <qt6keychain/keychain.h>
#include <utility>

namespace {

// The end of one keychain job: it finished, it went away, or its time ran out.
// Listening starts before the job does, so this listener runs before any the keychain adds
// itself; one added later was seen to miss the end under load (the job is deleted while it
// announces it), leaving its waiter suspended for good. A job that goes away unannounced ends
// the wait as unanswered.
class JobEnd {
 public:
  JobEnd(QKeychain::Job* job, int timeoutMs, std::function<void(const QKeychain::Job&)> collect) {
    QObject::connect(job, &QKeychain::Job::finished, &timer_, [this, job, collect = std::move(collect)] {
      if (over_) return;
      collect(*job);
      end(true);
    });
    QObject::connect(job, &QObject::destroyed, &timer_, [this] { end(false); });
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { end(false); });
    timer_.setSingleShot(true);
    timer_.start(timeoutMs);
  }
  JobEnd(const JobEnd&) = delete;
  JobEnd& operator=(const JobEnd&) = delete;

  // Awaited for whether the job finished in time.
  struct Awaiter {
    JobEnd* end;
    bool await_ready() const noexcept { return end->over_; }
    void await_suspend(std::coroutine_handle<> waiting) const noexcept { end->waiting_ = waiting; }
    bool await_resume() const noexcept { return end->finished_; }
  };
  Awaiter wait() { return Awaiter{this}; }

 private:
  void end(bool finished) {
    if (over_) return;
    over_ = true;
    finished_ = finished;
    timer_.stop();
    if (waiting_) std::exchange(waiting_, {}).resume();
  }

  QTimer timer_;
  bool over_ = false;
  bool finished_ = false;
  std::coroutine_handle<> waiting_;
};

// Runs a keychain job; `collect` reads its outcome when it finishes. False when it did not
// finish in time. The job deletes itself when it finishes, late or not.
QCoro::Task<bool> run(QKeychain::Job* job, int timeoutMs, std::function<void(const QKeychain::Job&)> collect) {
  job->setAutoDelete(true);
  JobEnd end(job, timeoutMs, std::move(collect));
  job->start();
  co_return co_await end.wait();
}

}  // namespace

SecretVault::SecretVault(QString service, int timeoutMs, int quietAfterTimeoutMs)
    : service_(std::move(service)), timeoutMs_(timeoutMs), quietAfterTimeoutMs_(quietAfterTimeoutMs) {}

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
  job->setInsecureFallback(false);
  ReadResult out;
  // The collector is a named local, not a temporary inside the co_await (GCC 12 destroys those twice).
  std::function<void(const QKeychain::Job&)> collect = [&out](const QKeychain::Job& finished) {
    if (finished.error() == QKeychain::NoError) {
      out.status = Status::Ok;
      out.value = static_cast<const QKeychain::ReadPasswordJob&>(finished).textData();
    } else if (finished.error() == QKeychain::EntryNotFound) {
      out.status = Status::NotFound;
    } else {
      out.status = Status::Unavailable;
      out.error = finished.errorString();
    }
  };
  auto waiting = run(job, timeoutMs_, std::move(collect));
  const bool done = co_await std::move(waiting);
  if (!done) {
    timedOut();
    co_return ReadResult{Status::Unavailable, {}, QStringLiteral("the keyring did not answer in time")};
  }
  co_return out;
}

QCoro::Task<QString> SecretVault::write(QString key, QString value) {
  if (QString reason; quiet(&reason)) co_return reason;
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setKey(key);
  job->setInsecureFallback(false);
  job->setTextData(value);
  QString error;
  std::function<void(const QKeychain::Job&)> collect = [&error](const QKeychain::Job& finished) {
    if (finished.error() != QKeychain::NoError) error = finished.errorString();
  };
  auto waiting = run(job, timeoutMs_, std::move(collect));
  const bool done = co_await std::move(waiting);
  if (!done) {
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
  QString error;
  std::function<void(const QKeychain::Job&)> collect = [&error](const QKeychain::Job& finished) {
    if (finished.error() != QKeychain::NoError && finished.error() != QKeychain::EntryNotFound)
      error = finished.errorString();
  };
  auto waiting = run(job, timeoutMs_, std::move(collect));
  const bool done = co_await std::move(waiting);
  if (!done) {
    timedOut();
    co_return QStringLiteral("the keyring did not answer in time");
  }
  co_return error;
}
