/*
 * Stores type-erased instances by type; resolve() builds a lazy entry once and returns the kept
 * pointer afterwards.
 */
#include "app/service_registry.h"

ServiceRegistry& ServiceRegistry::instance() {
  static ServiceRegistry registry;
  return registry;
}

void ServiceRegistry::add(std::type_index type, Entry entry) {
  if (entries_.count(type)) qFatal("ServiceRegistry: %s registered twice", type.name());
  entries_.emplace(type, std::move(entry));
  order_.push_back(type);
}

std::shared_ptr<void> ServiceRegistry::resolve(std::type_index type) {
  const auto it = entries_.find(type);
  if (it == entries_.end()) qFatal("ServiceRegistry: %s was never registered", type.name());
  Entry& entry = it->second;
  if (!entry.instance) {
    // Move the factory out first: a factory that looks up other entries may rehash the map.
    auto factory = entry.factory;
    auto built = factory();
    // Stored only after the factory returns, so a throwing factory stays registered and the next
    // lookup tries again. Factories must not need each other in a cycle.
    entries_.at(type).instance = std::move(built);
    entries_.at(type).factory = nullptr;
  }
  return entries_.at(type).instance;
}

void ServiceRegistry::reset() {
  entries_.clear();
  order_.clear();
}
