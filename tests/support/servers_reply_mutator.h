#pragma once
// Odd but plausible servers replies made from real-looking records: fields of another kind,
// missing keys, numbers sent as texts or in unusual spellings, zero prices and empty GPU lists
// (NaN per-GPU prices), non-ASCII and long texts, escapes, duplicate keys, unknown fields.
// Deterministic for a seed, so a failing case can be made again.

#include <boost/json/value.hpp>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class ServersReplyMutator {
 public:
  explicit ServersReplyMutator(std::uint64_t seed) : rng_(seed) {}

  // A changed copy of a server record.
  boost::json::value mutateRecord(boost::json::value record);

  // A "my_servers" list naming some of the ids of `records` (in other spellings too) and a few
  // ids of no record.
  boost::json::value myServers(const std::vector<boost::json::value>& records);

  // JSON text of a value, spelled in any of the ways a JSON writer may choose: escaped
  // characters, extra white space, numbers with more digits or an exponent, a key sent twice
  // (the later one counts), unknown fields.
  std::string write(const boost::json::value& value);

  // A whole reply around the records, with the lists in either order and now and then an odd
  // status or an unknown field.
  std::string reply(const std::vector<boost::json::value>& records, const boost::json::value& myServers);

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(rng_() % n) : 0; }

 private:
  boost::json::value anyValue(int depth);
  boost::json::value oddNumber();
  std::string oddText();
  void writeValue(std::string& out, const boost::json::value& value, int depth);
  void writeText(std::string& out, std::string_view text);
  void writeNumber(std::string& out, const boost::json::value& value);
  void space(std::string& out);

  std::mt19937_64 rng_;
};
