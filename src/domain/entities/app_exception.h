#pragma once
// An error raised by a repository or service. It carries a message; its text form, which
// screens show after their own prefixes, is "Exception: " followed by the message.

#include <QString>
#include <exception>
#include <stdexcept>

class AppException : public std::runtime_error {
 public:
  explicit AppException(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  // `cause` is what was caught, kept so a caller can still tell a dead connection from a refusal.
  AppException(const QString& message, std::exception_ptr cause)
      : std::runtime_error(message.toStdString()), message_(message), cause_(std::move(cause)) {}
  const QString& message() const { return message_; }
  const std::exception_ptr& cause() const { return cause_; }
  QString toString() const { return QStringLiteral("Exception: ") + message_; }

 private:
  QString message_;
  std::exception_ptr cause_;
};
