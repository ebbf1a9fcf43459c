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
  // False for a worker whose password the keyring could not give in this run: it is listed,
  // but cannot be handed to an order.
  bool passwordAvailable() const { return !password.isEmpty(); }

  // Throws std::runtime_error("Invalid credentials data: " + element) when id, name or
  // password is missing or empty. The element's text in the message never shows a password.
  static WorkerCredentials fromJson(const boost::json::object& element);
  // The same for an element whose password is kept elsewhere and is out of reach now.
  static WorkerCredentials fromJsonWithoutPassword(const boost::json::object& element);
  // The element's text for messages, its password replaced by a marker.
  static std::string describe(const boost::json::value& element);
  boost::json::object toJson() const;
};
