/*
 * Rethrows a captured exception to sort it by type, with the program's own types caught ahead of
 * std::exception so that their more specific wording is used.
 */
#include "infrastructure/services/error_text.h"

#include "infrastructure/net/http_types.h"
#include "domain/entities/app_exception.h"

QString errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppException& e) {
    return e.toString();
  } catch (const TransportException& e) {
    return QStringLiteral("HttpException: ") + e.message();
  } catch (const std::exception& e) {
    return QStringLiteral("Exception: ") + QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Exception: unknown error");
  }
}
