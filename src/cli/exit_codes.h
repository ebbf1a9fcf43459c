#pragma once
// What the command line's exit code tells a script, and how a failure maps onto it.

#include <QString>
#include <exception>
#include <stdexcept>

namespace cli {

enum ExitCode : int {
  kOk = 0,
  kUsage = 2,      // a bad option, query, field or command
  kRefused = 3,    // the marketplace said no, or the order would cost more than allowed
  kTransport = 4,  // no connection, a time-out, or a reply that could not be read
  kUnknown = 5,    // the answer to a change was lost after it may have arrived, and the state could not tell
};

// A failure the command line itself decides, with the code it ends with.
class CliFailure : public std::runtime_error {
 public:
  CliFailure(ExitCode code, const QString& message) : std::runtime_error(message.toStdString()), code_(code), message_(message) {}
  ExitCode code() const { return code_; }
  const QString& message() const { return message_; }

 private:
  ExitCode code_;
  QString message_;
};

inline CliFailure usageError(const QString& message) { return CliFailure(kUsage, message); }

// The code for what a command failed with: the marketplace's own answer (an error status, a reply
// that refuses) is a refusal; a transport failure or a reply that cannot be read is a transport
// fault. Repository errors are looked through to what they caught.
ExitCode exitCodeFor(const std::exception_ptr& error);

}  // namespace cli
