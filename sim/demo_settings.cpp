/*
 * Turns the command line into a DemoSettings and holds the help text. One pass over the arguments
 * starts from the header's defaults and overwrites a field for each flag it meets, checking
 * numbers, the code and the dump word on the spot. Rules that involve both accounts wait until the
 * pass is over, so the order of flags does not matter to them. Bad input leaves as
 * std::invalid_argument with a message that names the problem.
 */
#include "demo_settings.h"

#include <charconv>
#include <stdexcept>

namespace sim {

namespace {

// Accepts the text only if from_chars reads all of it: "80x" stops before the end, an empty text
// or "+5" does not parse, and a number beyond 64 bits sets ec. Both bounds are inclusive, and
// callers that cast to a narrower type rely on them to make the result fit.
std::int64_t toInt(const std::string& flag, const std::string& text, std::int64_t lo, std::int64_t hi) {
  std::int64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < lo || value > hi) {
    throw std::invalid_argument(flag + " wants a whole number from " + std::to_string(lo) + " to " +
                                std::to_string(hi) + ", not \"" + text + "\"");
  }
  return value;
}

// The code stays text, so leading zeros survive: "000123" passes as it is.
bool isSixDigits(const std::string& code) {
  if (code.size() != 6) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// A repeated flag overwrites its earlier value. --help only sets a mark and the loop goes on, so a
// bad option beside it still throws.
DemoSettings DemoSettings::parse(const std::vector<std::string>& args) {
  DemoSettings s;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string flag = args[i];
    std::string value;
    bool hasInlineValue = false;
    // Splits at the first '=' only, so "--demo-password=a=b" gives the value "a=b". Arguments that
    // do not start with "--" are left whole.
    if (const auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
      hasInlineValue = true;
    }
    // Gives the inline value or else steps i on to the following argument, so a branch may call it
    // only once. hasInlineValue tells "--state-file=", an empty value, from a flag with no value
    // at all.
    auto next = [&]() -> std::string {
      if (hasInlineValue) return value;
      if (i + 1 >= args.size()) throw std::invalid_argument(flag + " needs a value");
      return args[++i];
    };
    if (flag == "--help" || flag == "-h") {
      s.helpRequested = true;
    } else if (flag == "--host") {
      s.host = next();
    } else if (flag == "--port") {
      s.port = static_cast<int>(toInt(flag, next(), 0, 65535));
    } else if (flag == "--servers") {
      s.servers = static_cast<std::size_t>(toInt(flag, next(), 0, 200000));
    } else if (flag == "--seed") {
      // The seed is parsed as a signed number, so the upper half of the unsigned 64-bit range
      // cannot be given here.
      s.seed = static_cast<std::uint64_t>(toInt(flag, next(), 0, INT64_MAX));
    } else if (flag == "--latency-ms") {
      s.latencyMs = static_cast<int>(toInt(flag, next(), 0, 600000));
    } else if (flag == "--tls") {
      s.tls = true;
    } else if (flag == "--tls-dir") {
      s.tlsDir = next();
    } else if (flag == "--state-file") {
      s.stateFile = next();
    } else if (flag == "--deploy-seconds") {
      s.deploySeconds = static_cast<int>(toInt(flag, next(), 0, 86400));
    } else if (flag == "--orders") {
      s.orders = static_cast<std::size_t>(toInt(flag, next(), 0, 200000));
    } else if (flag == "--threads") {
      s.threads = static_cast<int>(toInt(flag, next(), 2, 512));
    } else if (flag == "--demo-email") {
      s.plain.email = next();
    } else if (flag == "--demo-password") {
      s.plain.password = next();
    } else if (flag == "--mfa-email") {
      s.withCode.email = next();
    } else if (flag == "--mfa-password") {
      s.withCode.password = next();
    } else if (flag == "--mfa-code") {
      s.withCode.code = next();
      if (!isSixDigits(s.withCode.code)) throw std::invalid_argument("--mfa-code wants six digits");
    } else if (flag == "--api-key") {
      s.plain.apiKey = next();
    } else if (flag == "--mfa-api-key") {
      s.withCode.apiKey = next();
    } else if (flag == "--hive-token") {
      s.hiveToken = next();
    } else if (flag == "--farm-id") {
      s.farmId = toInt(flag, next(), 1, INT64_MAX);
    } else if (flag == "--dump") {
      s.dump = next();
      if (s.dump != "servers" && s.dump != "snapshot" && s.dump != "orders")
        throw std::invalid_argument("--dump wants servers, snapshot or orders");
    } else {
      // Quotes args[i] rather than flag, which has already lost any "=value" part.
      throw std::invalid_argument("unknown option " + args[i] + " (see --help)");
    }
  }
  if (s.plain.email == s.withCode.email) throw std::invalid_argument("the two demo accounts need different e-mails");
  if (s.plain.apiKey.empty() || s.withCode.apiKey.empty() || s.plain.apiKey == s.withCode.apiKey)
    throw std::invalid_argument("the two demo accounts need different, non-empty API keys");
  return s;
}

// The defaults in this text are typed by hand; a changed initialiser in DemoSettings or limit in
// parse() needs the same change here.
std::string DemoSettings::helpText() {
  return R"(brimvale-demo-market: a local, stateful Ormix marketplace for the brimvale client.

Usage: brimvale-demo-market [options]
       brimvale-demo-market --dump servers|snapshot|orders [--servers N] [--orders N] [--seed S]

  --host ADDRESS        address to listen on (default 127.0.0.1)
  --port N              port (default 8080; 0 picks a free one)
  --servers N           number of marketplace servers (default 1500)
  --seed S              seed of the generated marketplace (default 1)
  --latency-ms N        delay every reply by N milliseconds (default 0)
  --tls                 serve https with a certificate made at start (its CA file is printed)
  --tls-dir DIR         where --tls writes the certificate (default: next to the state file, or a temp folder)
  --state-file PATH     keep the marketplace's state in PATH between runs
  --deploy-seconds N    how long a new order's container deploys (default 20)
  --orders N            orders of the demo account at start (default 8; more need free servers)
  --threads N           request threads (default 32)
  --demo-email, --demo-password           the account without a code
  --mfa-email, --mfa-password, --mfa-code the account that asks for a six-digit code
  --api-key, --mfa-api-key                the two accounts' marketplace API keys
  --hive-token TOKEN, --farm-id N         the HiveOS bearer token and farm id
  --dump WHAT           print one reply body (servers, snapshot or orders of the plain account) and exit
  --help                this text
)";
}

}  // namespace sim
