#pragma once
// Hands batches of work from one producing thread to one consuming thread through a few
// reusable buffers, so a reader and a writer of a long feed run side by side.
//
//   BatchRelay<Item> relay(4, 128);
//   consumer:  while (auto* batch = relay.next()) { use batch->items[0 .. batch->count); relay.recycle(batch); }
//   producer:  auto* batch = relay.empty(); fill it; relay.submit(batch); ... relay.close();
// Either side may stop the other: `close` lets the consumer drain what was submitted,
// `abort` makes every waiting call return nullptr at once.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

template <typename Item>
class BatchRelay {
 public:
  struct Batch {
    std::vector<Item> items;
    std::size_t count = 0;
  };

  BatchRelay(std::size_t batches, std::size_t itemsPerBatch) : batches_(batches) {
    for (auto& b : batches_) {
      b.items.resize(itemsPerBatch);
      free_.push_back(&b);
    }
  }

  // Producer: a batch to fill (count 0), or nullptr once the consumer has given up.
  Batch* empty() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return aborted_ || !free_.empty(); });
    if (aborted_) return nullptr;
    Batch* batch = free_.front();
    free_.pop_front();
    batch->count = 0;
    return batch;
  }

  void submit(Batch* batch) {
    {
      std::lock_guard lock(mutex_);
      full_.push_back(batch);
    }
    changed_.notify_all();
  }

  // Consumer: the next filled batch, or nullptr when the producer is done and all is used.
  Batch* next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return aborted_ || closed_ || !full_.empty(); });
    if (aborted_ || full_.empty()) return nullptr;
    Batch* batch = full_.front();
    full_.pop_front();
    return batch;
  }

  void recycle(Batch* batch) {
    {
      std::lock_guard lock(mutex_);
      free_.push_back(batch);
    }
    changed_.notify_all();
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  void abort() {
    {
      std::lock_guard lock(mutex_);
      aborted_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::vector<Batch> batches_;
  std::deque<Batch*> free_, full_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
  bool aborted_ = false;
};
