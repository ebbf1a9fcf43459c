#include "cli/exit_codes.h"

#include "domain/entities/app_exception.h"
#include "domain/entities/outcome_unknown.h"
#include "foundation/json_fields.h"
#include "infrastructure/net/http_types.h"

namespace cli {

ExitCode exitCodeFor(const std::exception_ptr& error) {
  if (!error) return kOk;
  try {
    std::rethrow_exception(error);
  } catch (const CliFailure& e) {
    return e.code();
  } catch (const OutcomeUnknown&) {
    return kUnknown;
  } catch (const AppException& e) {
    // The program's own failure texts without a cause ("Rent request failed.") are answers of
    // the marketplace that say no.
    return e.cause() ? exitCodeFor(e.cause()) : kRefused;
  } catch (const json_fields::RefusedReply&) {
    return kRefused;
  } catch (const TransportException& e) {
    // A status outside 2xx came with a reply: the marketplace answered, and refused.
    const bool answered = e.kind() == TransportException::Kind::BadResponse && e.response().has_value();
    return answered ? kRefused : kTransport;
  } catch (...) {
    return kTransport;
  }
}

}  // namespace cli
