#pragma once
// Those who follow what a repository reads, each under the id it was given: added, removed and
// told in the order they came. Telling works on a copy of the list, so an observer may stop
// following (or another start) while it is told; one removed meanwhile is not told.

#include <functional>
#include <map>

template <typename T>
class ObserverList {
 public:
  using Observer = std::function<void(const T&)>;

  int add(Observer observer) {
    const int id = next_++;
    byId_[id] = std::move(observer);
    return id;
  }
  void remove(int id) { byId_.erase(id); }
  bool empty() const { return byId_.empty(); }

  void tell(const T& value) const {
    const std::map<int, Observer> now = byId_;
    for (const auto& [id, observer] : now)
      if (byId_.count(id)) observer(value);
  }

 private:
  std::map<int, Observer> byId_;
  int next_ = 1;
};
