#pragma once
// A keyring that can refuse, for tests: while a kind of call is refused it fails the way a
// locked or missing keyring does, otherwise it passes the call to the real keyring. Every
// refusal carries an error text built at run time, as the real keyring's are: a text that is
// never reference-counted would hide code that drops a reference too many.

#include "infrastructure/storage/secret_vault.h"

#include <QString>
#include <chrono>
#include <qcoro/qcorotimer.h>

class RefusingVault : public SecretVault {
 public:
  explicit RefusingVault(QString service) : SecretVault(std::move(service)) {}

  bool refuseReads = false;
  bool refuseWrites = false;
  bool refuseRemovals = false;
  void setDown(bool down) { refuseReads = refuseWrites = refuseRemovals = down; }
  // How long a refusal takes to come (a keyring that does not answer fails only at its time-out).
  std::chrono::milliseconds refusalDelay{0};

  int calls = 0;
  // Each refusal hands out a copy of this text.
  QString lastRefusal;

  QCoro::Task<ReadResult> read(QString key) override {
    ++calls;
    if (refuseReads) {
      co_await QCoro::sleepFor(refusalDelay);
      co_return ReadResult{Status::Unavailable, {}, refusal()};
    }
    auto result = co_await SecretVault::read(key);
    co_return result;
  }
  QCoro::Task<QString> write(QString key, QString value) override {
    ++calls;
    if (refuseWrites) {
      co_await QCoro::sleepFor(refusalDelay);
      co_return refusal();
    }
    auto error = co_await SecretVault::write(key, value);
    co_return error;
  }
  QCoro::Task<QString> remove(QString key) override {
    ++calls;
    if (refuseRemovals) {
      co_await QCoro::sleepFor(refusalDelay);
      co_return refusal();
    }
    auto error = co_await SecretVault::remove(key);
    co_return error;
  }

 private:
  QString refusal() {
    lastRefusal = QStringLiteral("the keyring is locked (refusal %1)").arg(++refusals_);
    return lastRefusal;
  }
  int refusals_ = 0;
};
