/*
 * Condenses each answered request into a small record and keeps the latest ones in a queue under
 * one mutex.
 */
#include "request_log.h"

#include <boost/json.hpp>

namespace sim {

namespace {

// The text under "token" in a JSON object body, if any.
std::string tokenIn(const std::string& body) {
  // Bodies over 1 MiB are not parsed, so a token in one goes unrecorded.
  if (body.empty() || body.size() > 1024 * 1024) return {};
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(body, ec);
  if (ec || !v.is_object()) return {};
  const auto* token = v.get_object().if_contains("token");
  return token && token->is_string() ? std::string(token->get_string()) : std::string();
}

// Differs from tokenIn for a token that is empty or not a string: the key counts here, while
// tokenIn returns an empty text.
bool hasTokenKey(const std::string& body) {
  if (body.empty() || body.size() > 1024 * 1024) return false;
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(body, ec);
  return !ec && v.is_object() && v.get_object().contains("token");
}

}  // namespace

void RequestLog::add(const httplib::Request& req, int status, const httplib::Response& res) {
  SeenRequest seen;
  seen.method = req.method;
  seen.path = req.path;
  for (const auto& [name, value] : req.params)
    if (name != "token") seen.query.emplace(name, value);
  seen.status = status;
  seen.token = tokenIn(req.body);
  seen.bodyHasToken = hasTokenKey(req.body);
  seen.authorization = req.get_header_value("Authorization");
  seen.apiKey = req.get_header_value("auth");
  // The body's token wins over the query's.
  if (seen.token.empty() && req.has_param("token")) seen.token = req.get_param_value("token");
  if (req.path.rfind("/api/v1/sign-in/", 0) == 0 && status == 200) seen.issuedToken = tokenIn(res.body);
  // Locked only now, so parsing bodies does not hold up other threads.
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(seen));
  // One in, at most one out, so the queue never stays above kKept.
  if (entries_.size() > kKept) entries_.pop_front();
}

std::vector<SeenRequest> RequestLog::entries() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, which later requests do not alter.
  return {entries_.begin(), entries_.end()};
}

void RequestLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

}  // namespace sim
