// A value behind its own lock. A holder that leaves while an exception is
// unwinding its stack poisons the cell: every later lock() then fails, the way
// a lock whose holder died stays unusable.
//
// Thread safety: every member is safe to call from any thread.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace murmel {

struct PoisonedLock {};

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : cell_(std::exchange(other.cell_, nullptr)), lock_(std::move(other.lock_)),
          unwinding_at_entry_(other.unwinding_at_entry_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (cell_ && std::uncaught_exceptions() > unwinding_at_entry_) cell_->poisoned_ = true;
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    friend class Locked;
    explicit Guard(Locked* cell)
        : cell_(cell), lock_(cell->mutex_), unwinding_at_entry_(std::uncaught_exceptions()) {}
    Locked* cell_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_at_entry_;
  };

  // REQUIRES: the calling thread does not hold this lock already.
  std::expected<Guard, PoisonedLock> lock() {
    Guard guard(this);
    if (poisoned_) return std::unexpected(PoisonedLock{});
    return guard;
  }

  // For callers whose Part treats a poisoned lock as fatal.
  Guard lock_or_die() {
    auto guard = lock();
    if (!guard) {
      std::fputs("fatal: a shared state lock was left unusable by a failed holder\n", stderr);
      std::fflush(stderr);
      std::abort();
    }
    return std::move(*guard);
  }

  // Copy of the value; a poisoned lock is fatal here.
  T get() { return *lock_or_die(); }
  void set(T value) { *lock_or_die() = std::move(value); }

  bool is_poisoned() {
    std::lock_guard<std::mutex> lock(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;
};

// A separately reference-counted cell that can be handed to a thread by itself.
template <class T>
using Shared = std::shared_ptr<Locked<T>>;

template <class T>
Shared<T> make_shared_cell(T value) {
  return std::make_shared<Locked<T>>(std::move(value));
}

}  // namespace murmel
