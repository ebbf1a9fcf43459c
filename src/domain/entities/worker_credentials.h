#pragma once
// A HiveOS worker's id, name, rig password and the server it is bound to ("" means free).

#include <QString>
#include <boost/json/object.hpp>
#include <stdexcept>

struct WorkerCredentials {
  QString id;
  QString name;
  QString password;
  QString rentedServer;

  bool isFree() const { return rentedServer.isEmpty(); }

  // Throws std::runtime_error("Invalid credentials data: " + element) when id, name or
  // password is missing or empty.
  static WorkerCredentials fromJson(const boost::json::object& element);
  boost::json::object toJson() const;
};
