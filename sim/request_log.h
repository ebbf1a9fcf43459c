#pragma once
// The requests the demo marketplace has answered, newest last, for tests that watch a client from
// the marketplace's side: what it asked for, what it got, and which sign-in session it used.
// Kept in memory only (tokens included, like the sessions themselves); thread-safe.

#include <httplib.h>

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct SeenRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;  // the query's parameters, but a token
  int status = 0;           // 0: the connection was dropped without a reply
  // The auth token the request carried ("token" in the body or the query); a POST that a scripted
  // fault answered before its route read the body shows its query's token only.
  std::string token;
  std::string issuedToken;  // the token a sign-in reply handed out
  std::string authorization;  // the "Authorization" header (HiveOS's bearer token), as sent
  std::string apiKey;         // the "auth" header (the marketplace API key), as sent
  bool bodyHasToken = false;  // the JSON body held a "token" key, whatever its value
};

class RequestLog {
 public:
  static constexpr std::size_t kKept = 5000;

  void add(const httplib::Request& req, int status, const httplib::Response& res);
  std::vector<SeenRequest> entries() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<SeenRequest> entries_;
};

}  // namespace sim
