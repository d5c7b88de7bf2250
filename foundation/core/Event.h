// Multicast events: subscribers are called synchronously, in subscription
// order, on the raising thread, with no lock held.
//
// - Subscribe() is safe from any thread and returns a Subscription that
//   unsubscribes when closed or destroyed.
// - A raise reads the subscriber list once: a subscriber removed during a raise
//   is still called by that raise; one added during it is called by the next.
// - RaiseWith() builds its argument record only when someone is subscribed.
// - An exception thrown by a subscriber passes to the raising code; the
//   remaining subscribers of that raise are not called.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace korvi {

// The argument record of events that carry nothing.
struct NoArgs {};

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> unsubscribe) : unsubscribe_(std::move(unsubscribe)) {}
  Subscription(Subscription&& other) noexcept : unsubscribe_(std::exchange(other.unsubscribe_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Close();
      unsubscribe_ = std::exchange(other.unsubscribe_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Close(); }

  // Removes the subscriber; later calls do nothing.
  void Close() noexcept {
    if (auto f = std::exchange(unsubscribe_, nullptr)) f();
  }
  bool Active() const noexcept { return static_cast<bool>(unsubscribe_); }

 private:
  std::function<void()> unsubscribe_;
};

template <class Args>
class Event {
 public:
  using Handler = std::function<void(const Args&)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  [[nodiscard]] Subscription Subscribe(Handler handler) {
    const uint64_t id = state_->Add(std::move(handler));
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id] {
      if (auto state = weak.lock()) state->Remove(id);
    });
  }

  bool HasSubscribers() const { return !state_->Snapshot()->empty(); }

  // Removes every subscriber; a raise in progress still calls the ones it read.
  void Clear() { state_->Clear(); }

  void Raise(const Args& args) const {
    auto list = state_->Snapshot();
    for (const auto& entry : *list) entry.handler(args);
  }

  // Calls make() for the argument record only when there is a subscriber.
  template <class MakeArgs>
  void RaiseWith(MakeArgs&& make) const {
    auto list = state_->Snapshot();
    if (list->empty()) return;
    const Args args = std::forward<MakeArgs>(make)();
    for (const auto& entry : *list) entry.handler(args);
  }

 private:
  struct Entry {
    uint64_t id;
    Handler handler;
  };
  using List = std::vector<Entry>;

  // Copy-on-write list: a raise holds its own snapshot, so changes during the
  // raise never disturb it and no lock is held while subscribers run.
  class State {
   public:
    uint64_t Add(Handler handler) {
      std::lock_guard lock(mutex_);
      auto next = std::make_shared<List>(*list_);
      const uint64_t id = ++last_id_;
      next->push_back(Entry{id, std::move(handler)});
      list_ = std::move(next);
      return id;
    }
    void Remove(uint64_t id) {
      std::lock_guard lock(mutex_);
      auto next = std::make_shared<List>();
      next->reserve(list_->size());
      for (const auto& e : *list_)
        if (e.id != id) next->push_back(e);
      list_ = std::move(next);
    }
    void Clear() {
      std::lock_guard lock(mutex_);
      list_ = std::make_shared<List>();
    }
    std::shared_ptr<const List> Snapshot() const {
      std::lock_guard lock(mutex_);
      return list_;
    }

   private:
    mutable std::mutex mutex_;
    std::shared_ptr<const List> list_ = std::make_shared<List>();
    uint64_t last_id_ = 0;
  };

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace korvi
