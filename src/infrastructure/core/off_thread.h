#pragma once
// Running a pure step on a worker thread and awaiting its value on the user-interface thread.

#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace off_thread {

// What a step run off the user-interface thread gives back: its value or what it threw.
// Held by pointer: a future hands out copies of its result, and copying a decoded reply or
// 50,000 rows on the user-interface thread is the very stall this avoids.
template <typename T>
struct Outcome {
  std::shared_ptr<T> value;
  std::exception_ptr error;
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <typename T, typename F>
QCoro::Task<T> run(F work) {
  // Pure steps only: they touch nothing but their own arguments. (Named locals rather than
  // temporaries inside co_await: GCC 12 mishandles the latter.)
  auto guarded = [work = std::move(work)]() mutable {
    Outcome<T> result;
    try {
      result.value = std::make_shared<T>(work());
    } catch (...) {
      result.error = std::current_exception();
    }
    return result;
  };
  QFuture<Outcome<T>> future = QtConcurrent::run(std::move(guarded));
  Outcome<T> outcome = co_await future;
  co_return outcome.take();
}

}  // namespace off_thread
