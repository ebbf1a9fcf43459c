#pragma once
// Pages are destroyed when their tab is left, often while a request is in flight. Work that a
// page starts goes through callWhileAlive: the continuation runs only if the page still exists,
// so nothing ever writes into a dead page. (Inside a page's own coroutine, the equivalent is a
// QPointer to `this` checked right after each co_await.)

#include <QObject>
#include <QPointer>
#include <exception>
#include <qcoro/qcorotask.h>

namespace lifetime {

template <typename T, typename Owner, typename OnValue, typename OnError>
void callWhileAlive(Owner* owner, QCoro::Task<T> task, OnValue onValue, OnError onError) {
  // A capture-less coroutine: everything it needs lives in its own frame.
  [](QPointer<Owner> guard, QCoro::Task<T> work, OnValue valueCallback, OnError errorCallback) -> QCoro::Task<void> {
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(work);
        if (guard) valueCallback();
      } else {
        auto value = co_await std::move(work);
        if (guard) valueCallback(std::move(value));
      }
      co_return;
    } catch (...) {
      error = std::current_exception();
    }
    if (guard) errorCallback(error);
  }(QPointer<Owner>(owner), std::move(task), std::move(onValue), std::move(onError));
}

}  // namespace lifetime
