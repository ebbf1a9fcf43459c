#pragma once
// What became of an action that changes state at the marketplace (an order, a cancel, a bid, a
// lease). When the answer was lost after the request may have arrived, the program reads the
// state again and says what it found; `checked` tells that this happened.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

struct ActionOutcome {
  enum class Result {
    Done,     // the marketplace did it (said so, or its state shows it)
    Refused,  // the marketplace said no, or its state shows it was not done
    Unknown,  // the answer was lost and the state could not tell
  };
  Result result = Result::Done;
  // The marketplace's refusal, what the state showed, or why the outcome is still unknown.
  QString message;
  bool checked = false;
  std::optional<std::int64_t> orderId;  // the order placed, when known
  QString status;                       // the marketplace's own word, when it answered ("completed")
  // Done before: the marketplace turned this request down as a repeat of one it had done (an
  // order on a server this account rents already).
  bool earlier = false;

  bool done() const { return result == Result::Done; }
  bool unknown() const { return result == Result::Unknown; }
};

// Told, for the person, when an answer was lost and the state is being read again.
using ActionProgress = std::function<void(const QString&)>;
