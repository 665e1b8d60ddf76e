/*
 * Holds the cancellation state behind Context. Each WithCancelCause call links a new CancelState
 * under its parent's state. Cancelling one records the cause, sets the event and passes the cause
 * down to each child that is still alive.
 */
#include "common/context.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "common/handles.h"

namespace lumvik {

struct Context::CancelState {
  std::atomic<bool> done{false};
  std::mutex mu;
  Error cause;  // set once, under mu, before done becomes true
  UniqueHandle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // Weak, so a parent never keeps a dropped child's state alive; the list is emptied when this
  // state is cancelled.
  std::vector<std::weak_ptr<CancelState>> children;
  std::shared_ptr<CancelState> parent;  // keeps the chain alive
};

namespace {

void CancelNow(const std::shared_ptr<Context::CancelState>& s, Error cause) {
  std::vector<std::weak_ptr<Context::CancelState>> children;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    if (s->done.load()) return;
    s->cause = cause ? std::move(cause) : Error::Canceled();
    s->done.store(true);
    // Taking the list under the same lock that WithCancelCause registers under means a new child
    // is either in this list or sees done already.
    children.swap(s->children);
  }
  SetEvent(s->event.get());
  for (auto& weak : children) {
    if (auto child = weak.lock()) {
      Error c;
      {
        std::lock_guard<std::mutex> lock(s->mu);
        // Read again under the lock, because cause was moved into the state above.
        c = s->cause;
      }
      CancelNow(child, c);
    }
  }
}

}  // namespace

bool Context::Done() const noexcept { return cancel_ && cancel_->done.load(); }

// This is always the shared Canceled value, whatever cause was recorded; Cause gives that cause.
Error Context::Err() const { return Done() ? Error::Canceled() : Error(); }

Error Context::Cause() const {
  if (!Done()) return Error();
  std::lock_guard<std::mutex> lock(cancel_->mu);
  return cancel_->cause;
}

HANDLE Context::DoneEvent() const noexcept { return cancel_ ? cancel_->event.get() : nullptr; }

Error Context::Sleep(DWORD milliseconds) const {
  if (!cancel_) {
    ::Sleep(milliseconds);
    return Error();
  }
  WaitForSingleObject(cancel_->event.get(), milliseconds);
  return Err();
}

void CancelFunc::operator()(Error cause) const {
  if (state_) CancelNow(state_, std::move(cause));
}

std::pair<Context, CancelFunc> WithCancelCause(const Context& parent) {
  auto state = std::make_shared<Context::CancelState>();
  Context child = parent;
  child.cancel_ = state;
  CancelFunc cancel;
  cancel.state_ = state;
  // Registration and the done check happen under the parent's lock; a parent that has already
  // ended cancels the new child at once with its own cause.
  if (parent.cancel_) {
    state->parent = parent.cancel_;
    bool parentDone = false;
    {
      std::lock_guard<std::mutex> lock(parent.cancel_->mu);
      parentDone = parent.cancel_->done.load();
      if (!parentDone) parent.cancel_->children.push_back(state);
    }
    if (parentDone) cancel(parent.Cause());
  }
  return {std::move(child), std::move(cancel)};
}

}  // namespace lumvik
