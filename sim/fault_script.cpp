/*
 * Reads fault rules from JSON, keeps them in order and hands them out to matching requests. A rule
 * is fully checked while it is parsed, before it can join the list. Each request then takes at
 * most one rule, the earliest that matches, and uses up one of its counts. One mutex guards the
 * list, and callers get copies, so a long delay or stall can be carried out without holding the
 * lock.
 */
#include "fault_script.h"

#include "http_error.h"
#include "json_access.h"

namespace sim {

namespace ja = json_access;

bool FaultRule::matches(const std::string& requestMethod, const std::string& requestPath) const {
  if (!method.empty() && method != requestMethod) return false;
  if (!path.empty() && path.back() == '*') return requestPath.rfind(path.substr(0, path.size() - 1), 0) == 0;
  return requestPath == path;
}

// Leaves out unset optional fields, and writes stall_ms only beside stall_after_bytes, because
// fromJson() refuses it alone. The count shown is what is left, not what was first asked for.
boost::json::object FaultRule::toJson() const {
  boost::json::object o;
  o["path"] = path;
  if (!method.empty()) o["method"] = method;
  if (status) o["status"] = *status;
  if (body) o["body"] = *body;
  o["content_type"] = contentType;
  if (location) o["location"] = *location;
  o["delay_ms"] = delayMs;
  o["drop"] = drop;
  o["drop_after_acting"] = dropAfterActing;
  if (stallAfterBytes) {
    o["stall_after_bytes"] = *stallAfterBytes;
    o["stall_ms"] = stallMs;
  }
  if (dropAfterBytes) o["drop_after_bytes"] = *dropAfterBytes;
  o["count"] = remaining;
  return o;
}

// Checks single fields first and combinations after them. Keys it does not look up are ignored
// without an error.
FaultRule FaultRule::fromJson(const boost::json::object& o) {
  FaultRule rule;
  const auto path = ja::text(ja::field(o, "path"));
  if (!path || path->empty() || (*path)[0] != '/') throw HttpError(400, "\"path\" must be a path such as /webapi/balances");
  rule.path = *path;
  if (const auto* v = ja::field(o, "method")) {
    const auto method = ja::text(v);
    if (!method) throw HttpError(400, "\"method\" must be a text such as POST");
    rule.method = *method;
  }
  // An explicit null counts as absent here, as it does for body and location.
  if (const auto* v = ja::field(o, "status"); v && !v->is_null()) {
    const auto status = ja::integer(v);
    if (!status || *status < 100 || *status > 599) throw HttpError(400, "\"status\" must be an HTTP status (100 to 599)");
    rule.status = static_cast<int>(*status);
  }
  if (const auto* v = ja::field(o, "body"); v && !v->is_null()) {
    const auto body = ja::text(v);
    if (!body) throw HttpError(400, "\"body\" must be a text (the exact reply body)");
    rule.body = *body;
  }
  if (const auto* v = ja::field(o, "content_type")) {
    const auto type = ja::text(v);
    if (!type) throw HttpError(400, "\"content_type\" must be a text");
    rule.contentType = *type;
  }
  if (const auto* v = ja::field(o, "location"); v && !v->is_null()) {
    const auto location = ja::text(v);
    // A line break would end the Location header early and let the rest of the text become further
    // header lines.
    if (!location || location->empty() || location->find_first_of("\r\n") != std::string::npos)
      throw HttpError(400, "\"location\" must be a URL on one line");
    rule.location = *location;
  }
  if (const auto* v = ja::field(o, "delay_ms")) {
    const auto delay = ja::integer(v);
    if (!delay || *delay < 0 || *delay > 600000) throw HttpError(400, "\"delay_ms\" must be 0 to 600000");
    rule.delayMs = static_cast<int>(*delay);
  }
  if (const auto* v = ja::field(o, "drop")) {
    if (!v->is_bool()) throw HttpError(400, "\"drop\" must be true or false");
    rule.drop = v->get_bool();
  }
  if (const auto* v = ja::field(o, "drop_after_acting")) {
    if (!v->is_bool()) throw HttpError(400, "\"drop_after_acting\" must be true or false");
    rule.dropAfterActing = v->get_bool();
  }
  // Absent and 0 differ: no value means no cut, while 0 cuts the reply before the first byte of
  // its body. The checks below therefore test whether a value is present, not its size.
  auto byteCount = [&](const char* key) -> std::optional<std::size_t> {
    const auto* v = ja::field(o, key);
    if (!v) return std::nullopt;
    const auto bytes = ja::integer(v);
    if (!bytes || *bytes < 0) throw HttpError(400, std::string("\"") + key + "\" must be a number of bytes (0 or more)");
    return static_cast<std::size_t>(*bytes);
  };
  rule.stallAfterBytes = byteCount("stall_after_bytes");
  rule.dropAfterBytes = byteCount("drop_after_bytes");
  if (rule.stallAfterBytes && rule.dropAfterBytes)
    throw HttpError(400, "a reply either stalls (\"stall_after_bytes\") or is dropped (\"drop_after_bytes\"), not both");
  if (rule.drop && (rule.stallAfterBytes || rule.dropAfterBytes))
    throw HttpError(400, "\"drop\" loses the connection before any reply; cut a reply with \"drop_after_bytes\" instead");
  if (rule.dropAfterActing && (rule.drop || rule.status || rule.body || rule.stallAfterBytes || rule.dropAfterBytes))
    throw HttpError(400, "\"drop_after_acting\" lets the route answer and loses its whole reply; it goes with \"delay_ms\", "
                         "\"count\" and \"method\" only");
  if (const auto* v = ja::field(o, "stall_ms")) {
    const auto ms = ja::integer(v);
    if (!ms || *ms < 1 || *ms > FaultRule::kLongStallMs) throw HttpError(400, "\"stall_ms\" must be 1 to 600000");
    // Needs stallAfterBytes already read, so this block must stay below the byteCount() calls.
    if (!rule.stallAfterBytes) throw HttpError(400, "\"stall_ms\" goes with \"stall_after_bytes\"");
    rule.stallMs = static_cast<int>(*ms);
  }
  if (const auto* v = ja::field(o, "count")) {
    const auto count = ja::integer(v);
    // Zero is refused because take() counts down only positive numbers; a rule with 0 left would
    // never expire.
    if (!count || *count == 0 || *count < -1) throw HttpError(400, "\"count\" must be a positive number, or -1 for always");
    rule.remaining = static_cast<int>(*count);
  }
  // A method, location or content type alone changes nothing that counts as a fault, nor does a
  // delay of 0. An empty body does count, since the field is set.
  if (!rule.status && !rule.body && !rule.drop && !rule.dropAfterActing && rule.delayMs == 0 && !rule.stallAfterBytes &&
      !rule.dropAfterBytes)
    throw HttpError(400,
                    "a fault needs a \"status\", a \"body\", a \"delay_ms\", \"drop\", \"drop_after_acting\", "
                    "\"stall_after_bytes\" or \"drop_after_bytes\"");
  return rule;
}

// New rules go to the end, so an older rule for the same path is used up first.
void FaultScript::add(FaultRule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
}

void FaultScript::clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
}

std::optional<FaultRule> FaultScript::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (!it->matches(method, path)) continue;
    // Copied before the countdown, as erase() destroys the element. With a count of 2, the first
    // call leaves 1 and the second reaches 0 and removes the rule; -1 skips the countdown and
    // stays until clear().
    FaultRule rule = *it;
    if (it->remaining > 0 && --it->remaining == 0) rules_.erase(it);
    return rule;
  }
  return std::nullopt;
}

boost::json::array FaultScript::list() const {
  std::lock_guard lock(mutex_);
  boost::json::array a;
  for (const auto& r : rules_) a.emplace_back(r.toJson());
  return a;
}

}  // namespace sim
