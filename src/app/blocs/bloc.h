#pragma once
// Event-driven state holder: events go in, immutable states come out, views follow
// stateChanged(). Event handlers start as soon as the event arrives; handlers that wait
// (coroutines) may overlap, each emitting its states when it gets to them.

#include <QObject>
#include <qcoro/qcorotask.h>

class BlocSignals : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void stateChanged();
};

template <typename State>
class Bloc : public BlocSignals {
 public:
  explicit Bloc(State initial) : state_(std::move(initial)) {}
  const State& state() const { return state_; }

 protected:
  void emitState(State next) {
    state_ = std::move(next);
    Q_EMIT stateChanged();
  }

 private:
  State state_;
};
