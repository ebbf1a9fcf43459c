#pragma once
// Process-wide registry mapping a type to one shared instance. An entry is eager (the instance
// exists when registered) or lazy (a factory run at the first lookup, its result kept).
// Looking up a type that was never registered is a programming error and aborts loudly.

#include <QtGlobal>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

class ServiceRegistry {
 public:
  static ServiceRegistry& instance();

  template <typename T>
  void registerEager(std::shared_ptr<T> object) {
    Entry entry;
    entry.instance = std::static_pointer_cast<void>(std::move(object));
    add(typeid(T), std::move(entry));
  }

  template <typename T>
  void registerLazy(std::function<std::shared_ptr<T>()> factory) {
    Entry entry;
    entry.factory = [f = std::move(factory)] { return std::static_pointer_cast<void>(f()); };
    add(typeid(T), std::move(entry));
  }

  template <typename T>
  T& get() {
    return *static_cast<T*>(resolve(typeid(T)).get());
  }

  template <typename T>
  std::shared_ptr<T> getShared() {
    return std::static_pointer_cast<T>(resolve(typeid(T)));
  }

  template <typename T>
  bool isRegistered() const {
    return entries_.count(typeid(T)) > 0;
  }

  // True once a lazy entry has been built (or for eager entries).
  template <typename T>
  bool isBuilt() const {
    const auto it = entries_.find(typeid(T));
    return it != entries_.end() && it->second.instance != nullptr;
  }

  // Registration order, for checks of the start-up sequence.
  const std::vector<std::type_index>& order() const { return order_; }

  // Drops every entry; used between tests and at shutdown.
  void reset();

 private:
  struct Entry {
    std::shared_ptr<void> instance;
    std::function<std::shared_ptr<void>()> factory;
  };
  void add(std::type_index type, Entry entry);
  std::shared_ptr<void> resolve(std::type_index type);

  std::unordered_map<std::type_index, Entry> entries_;
  std::vector<std::type_index> order_;
};
