#pragma once
// One instance kept between uses: its buffers stay sized for the last use, and getting fresh
// memory from the system for a large reply costs more than reading it. A second use at the
// same time gets an instance of its own. Thread-safe.

#include <memory>
#include <mutex>

template <typename T>
class KeptInstance {
 public:
  // The kept instance (or a new one) for as long as the lease lives; then it is kept again.
  class Lease {
   public:
    Lease(KeptInstance& owner, std::unique_ptr<T> instance) : owner_(owner), instance_(std::move(instance)) {}
    ~Lease() { owner_.giveBack(std::move(instance_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    T& operator*() const { return *instance_; }
    T* operator->() const { return instance_.get(); }

   private:
    KeptInstance& owner_;
    std::unique_ptr<T> instance_;
  };

  Lease take() {
    {
      std::lock_guard lock(mutex_);
      if (kept_) return Lease(*this, std::move(kept_));
    }
    return Lease(*this, std::make_unique<T>());
  }

 private:
  void giveBack(std::unique_ptr<T> instance) {
    std::lock_guard lock(mutex_);
    if (!kept_) kept_ = std::move(instance);
  }

  std::mutex mutex_;
  std::unique_ptr<T> kept_;
};
