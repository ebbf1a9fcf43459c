#pragma once
// An error raised by a repository or service. It carries a message; its text form, which
// screens show after their own prefixes, is "Exception: " followed by the message.

#include <QString>
#include <stdexcept>

class AppException : public std::runtime_error {
 public:
  explicit AppException(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }
  QString toString() const { return QStringLiteral("Exception: ") + message_; }

 private:
  QString message_;
};
