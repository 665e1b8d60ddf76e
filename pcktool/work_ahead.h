// Work done ahead of the thread that needs it: a few worker threads compute items 0..n-1 in
// index order while the main thread takes the results one by one, also in index order. Workers
// only read (source files, a package opened for reading) and compute; everything that is
// written or printed stays on the main thread, in the order the serial code would do it.
//
// Memory is bounded: the items between their start and their Take may cost at most `budget`
// bytes together, and an item that costs more starts only when nothing else is in flight, so
// at most one large entry is held at any time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace lumvik::pcktool {

// The system's slim lock and condition variable. Wine serves them in the process; the run-time
// library's mutex and condition variable wait on kernel objects, and every such wait and wake is
// a round trip to the Wine server (about half a millisecond when the machine is busy).
class SlimLock {
 public:
  SlimLock() = default;
  SlimLock(const SlimLock&) = delete;
  SlimLock& operator=(const SlimLock&) = delete;
  void lock();
  void unlock();

 private:
  friend class SlimCondition;
  void* srw_ = nullptr;  // an SRWLOCK, statically initialisable
};

class SlimCondition {
 public:
  SlimCondition() = default;
  SlimCondition(const SlimCondition&) = delete;
  SlimCondition& operator=(const SlimCondition&) = delete;
  // With the lock held; it is held again on return.
  void Wait(SlimLock& lock);
  void WakeOne();
  void WakeAll();

 private:
  void* cv_ = nullptr;  // a CONDITION_VARIABLE, statically initialisable
};

// Worker threads the passes of apply and verify use; 0 runs them serially on the calling thread.
int WorkAheadThreads();
// For tests: the serial and the pipelined run must write and print the same.
void SetWorkAheadThreads(int threads);

inline constexpr std::uint64_t kWorkAheadBudget = 64u << 20;

// Result must be movable, and a default Result means "failed": the caller then redoes that item
// serially, so every error comes out exactly as it would without workers. Each worker owns one
// Context (its buffers and zlib streams), default-constructed without throwing.
template <class Result, class Context>
class WorkAhead {
 public:
  using Cost = std::function<std::uint64_t(std::size_t)>;
  using Compute = std::function<Result(std::size_t, Context&)>;

  WorkAhead(std::size_t count, int threads, std::uint64_t budget, Cost cost, Compute compute)
      : count_(count), budget_(budget), cost_(std::move(cost)), compute_(std::move(compute)),
        results_(count) {
    try {
      workers_.reserve(static_cast<std::size_t>(std::max(threads, 0)));
      for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Run(); });
    } catch (...) {
      // Fewer threads than asked for (none left to start); with none, Take computes each item.
    }
  }
  ~WorkAhead() {
    lock_.lock();
    stop_ = true;
    lock_.unlock();
    room_.WakeAll();
    for (std::thread& t : workers_) t.join();
  }
  WorkAhead(const WorkAhead&) = delete;
  WorkAhead& operator=(const WorkAhead&) = delete;

  // The result of item k; items are taken in increasing order, each once.
  Result Take(std::size_t k) {
    if (workers_.empty()) return Guarded(k, own_);
    lock_.lock();
    while (!results_[k].has_value()) ready_.Wait(lock_);
    Result r = std::move(*results_[k]);
    results_[k].reset();
    inFlight_ -= cost_(k);
    lock_.unlock();
    room_.WakeAll();
    return r;
  }

 private:
  void Run() {
    Context context;
    lock_.lock();
    for (;;) {
      while (!stop_ && next_ < count_ && !CanStart()) room_.Wait(lock_);
      if (stop_ || next_ >= count_) break;
      const std::size_t k = next_++;
      inFlight_ += cost_(k);
      lock_.unlock();
      Result r = Guarded(k, context);
      lock_.lock();
      results_[k] = std::move(r);
      ready_.WakeOne();  // only the taking thread waits for results
    }
    lock_.unlock();
  }
  Result Guarded(std::size_t k, Context& context) {
    try {
      return compute_(k, context);
    } catch (...) {
      return Result{};
    }
  }
  bool CanStart() const { return inFlight_ == 0 || inFlight_ + cost_(next_) <= budget_; }

  const std::size_t count_;
  const std::uint64_t budget_;
  Cost cost_;
  Compute compute_;
  SlimLock lock_;
  SlimCondition ready_;  // a result came in
  SlimCondition room_;   // budget freed, or stop
  std::vector<std::optional<Result>> results_;
  std::size_t next_ = 0;
  std::uint64_t inFlight_ = 0;
  bool stop_ = false;
  Context own_;
  std::vector<std::thread> workers_;  // last: started once everything above exists
};

}  // namespace lumvik::pcktool
