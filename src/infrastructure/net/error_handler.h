#pragma once
// Turns any error raised by a request into a Failure with a user-facing message.

#include "domain/entities/failure.h"
#include "infrastructure/net/http_types.h"

#include <exception>

class ErrorHandler {
 public:
  Failure failure;

  // Classifies the error; never throws.
  void handle(std::exception_ptr error) noexcept;

  // The message carried by an error reply's body: a text as it is, the values of a map joined
  // in order (list values with line breaks between items), anything else the empty text.
  static QString _extractErrorMessage(const HttpBody& body);

 private:
  static Failure _handleError(const TransportException& error);
  static Failure _handleBadResponse(const TransportException& error);
  static Failure _handleDefaultError();
};
