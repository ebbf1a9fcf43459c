#pragma once
// Sets process-wide transport defaults for the clients built in one test and puts the old ones
// back afterwards.

#include "infrastructure/net/api_client.h"

class TransportDefaultsGuard {
 public:
  TransportDefaultsGuard() : saved_(ApiClient::defaultOptions()) {}
  ~TransportDefaultsGuard() {
    ApiClient::setDefaultConnectTimeout(saved_.connectTimeout);
    ApiClient::setDefaultIdleTimeout(saved_.idleTimeout);
    ApiClient::setDefaultMaxBodyBytes(saved_.maxBodyBytes);
  }
  TransportDefaultsGuard(const TransportDefaultsGuard&) = delete;
  TransportDefaultsGuard& operator=(const TransportDefaultsGuard&) = delete;

 private:
  HttpClient::Options saved_;
};
