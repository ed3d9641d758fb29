// An unbounded multi-producer, single-consumer queue, the form of
// chunk_channel and segment_channel.
//
// send() never blocks and takes no lock: a node is linked in with one atomic
// exchange and the receiver is woken through a semaphore, so a capture
// callback never waits for a thread of the program. It fails when the
// receiver is gone. recv() ends with nothing once every sender is gone and the
// queue is empty.
//
// Thread safety: Senders may be copied and used from any thread; the Receiver
// is used by one thread at a time.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <semaphore>
#include <utility>

namespace murmel {

namespace channel_detail {

template <class T>
struct Node {
  std::atomic<Node*> next{nullptr};
  std::optional<T> value;
};

template <class T>
struct Shared {
  Shared() : head(new Node<T>), tail(head.load()) {}
  ~Shared() {
    Node<T>* n = tail;
    while (n) {
      Node<T>* next = n->next.load();
      delete n;
      n = next;
    }
  }
  std::atomic<Node<T>*> head;   // producers link here
  Node<T>* tail;                // the consumer's stub
  std::counting_semaphore<> available{0};
  std::atomic<long> senders{0};
  std::atomic<bool> receiver_alive{true};
};

}  // namespace channel_detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::Shared<T>> s) : s_(std::move(s)) {
    if (s_) s_->senders.fetch_add(1);
  }
  Sender(const Sender& o) : Sender(o.s_) {}
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { reset(); }

  // False (and the value dropped) when the receiver is gone.
  bool send(T value) const {
    if (!s_ || !s_->receiver_alive.load()) return false;
    auto* node = new channel_detail::Node<T>;
    node->value.emplace(std::move(value));
    channel_detail::Node<T>* prev = s_->head.exchange(node);
    prev->next.store(node);
    s_->available.release();
    return true;
  }

  // Gives up this sending end (the last one closes the channel).
  void reset() {
    if (s_ && s_->senders.fetch_sub(1) == 1) s_->available.release();  // wake the receiver
    s_.reset();
  }

 private:
  std::shared_ptr<channel_detail::Shared<T>> s_;
};

enum class RecvStatus { Value, Timeout, Closed };

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::Shared<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    reset();
    s_ = std::move(o.s_);
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { reset(); }

  // Blocks until a value arrives; nothing once the channel is closed and empty.
  std::optional<T> recv() {
    for (;;) {
      if (auto v = try_pop()) return v;
      if (closed_and_empty()) return std::nullopt;
      s_->available.acquire();
    }
  }

  // Waits at most `timeout` for a value.
  RecvStatus recv_for(std::chrono::milliseconds timeout, std::optional<T>& out) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if ((out = try_pop())) return RecvStatus::Value;
      if (closed_and_empty()) return RecvStatus::Closed;
      if (!s_->available.try_acquire_until(deadline)) {
        if ((out = try_pop())) return RecvStatus::Value;
        return closed_and_empty() ? RecvStatus::Closed : RecvStatus::Timeout;
      }
    }
  }

  void reset() {
    if (s_) s_->receiver_alive.store(false);
    s_.reset();
  }

 private:
  std::optional<T> try_pop() {
    channel_detail::Node<T>* tail = s_->tail;
    channel_detail::Node<T>* next = tail->next.load();
    if (!next) return std::nullopt;
    s_->tail = next;
    delete tail;
    return std::move(next->value);  // `next` is the new stub; its value is spent
  }
  bool closed_and_empty() {
    if (s_->senders.load() != 0) return false;
    // A sender that linked its node before leaving is still seen here.
    return s_->tail->next.load() == nullptr && s_->head.load() == s_->tail;
  }

  std::shared_ptr<channel_detail::Shared<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<channel_detail::Shared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace murmel
