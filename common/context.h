// The run context: a cancellation signal that records its cause, plus values that a run hands
// down to everything it calls. Every long operation takes one and stops when it ends; waits use
// its event so a cancellation wakes them at once.
#pragma once

#include <windows.h>

#include <memory>
#include <utility>

#include "common/error.h"

namespace lumvik {

// Identifies one kind of context value; compare by address (define keys as static objects).
template <class T>
struct ContextKey {
  const char* name;
};

class Context {
 public:
  // The background context: never ends, holds no values.
  Context() = default;

  bool Done() const noexcept;
  // Empty while the context runs; Error::Canceled() once it has ended.
  Error Err() const;
  // The cause recorded at cancellation; Err() when none was given; empty while running.
  Error Cause() const;
  // Signalled when the context ends; null for the background context.
  HANDLE DoneEvent() const noexcept;
  // Waits up to the given milliseconds; returns Err() when the context ended meanwhile.
  Error Sleep(DWORD milliseconds) const;

  // A context that carries one more value (the nearest one wins on lookup).
  template <class T>
  Context With(const ContextKey<T>& key, std::shared_ptr<T> value) const {
    Context c = *this;
    c.values_ = std::make_shared<const ValueNode>(
        ValueNode{&key, std::static_pointer_cast<void>(std::move(value)), values_});
    return c;
  }
  template <class T>
  T* Get(const ContextKey<T>& key) const {
    for (const ValueNode* n = values_.get(); n; n = n->next.get()) {
      if (n->key == &key) return static_cast<T*>(n->value.get());
    }
    return nullptr;
  }

  struct CancelState;

 private:
  friend class CancelFunc;
  friend std::pair<Context, class CancelFunc> WithCancelCause(const Context& parent);
  struct ValueNode {
    const void* key;
    std::shared_ptr<void> value;
    std::shared_ptr<const ValueNode> next;
  };
  std::shared_ptr<CancelState> cancel_;
  std::shared_ptr<const ValueNode> values_;
};

// Ends its context; the first call wins and records its cause (none = a plain cancellation).
// Safe to call from any thread, and from a console control handler.
class CancelFunc {
 public:
  CancelFunc() = default;
  void operator()(Error cause = Error()) const;

 private:
  friend std::pair<Context, CancelFunc> WithCancelCause(const Context& parent);
  std::shared_ptr<Context::CancelState> state_;
};

// A child context that ends when its cancel function is called or when the parent ends
// (then with the parent's cause).
std::pair<Context, CancelFunc> WithCancelCause(const Context& parent);

}  // namespace lumvik
