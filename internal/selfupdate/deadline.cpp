/*
 * Runs a context that a timer thread cancels with the deadline cause after the budget, unless
 * destruction signals the stop event first. The destructor then joins the thread and cancels the
 * context.
 */
#include "internal/selfupdate/deadline.h"

#include "common/format.h"

namespace lumvik::selfupdate {

DeadlineContext::DeadlineContext(const Context& parent, std::chrono::milliseconds budget)
    : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  auto [ctx, cancel] = WithCancelCause(parent);
  ctx_ = ctx;
  cancel_ = cancel;
  HANDLE stop = stop_.get();
  timer_ = std::thread([stop, cancel, budget] {
    if (WaitForSingleObject(stop, static_cast<DWORD>(budget.count())) == WAIT_TIMEOUT) {
      cancel(Error::DeadlineExceeded());
    }
  });
}

DeadlineContext::~DeadlineContext() {
  // The event must be set before join, or the destructor would wait out the whole budget.
  SetEvent(stop_.get());
  timer_.join();
  cancel_();
}

// Only a canceled failure whose cause was the deadline is rewrapped.
Error ExplainCancel(const Context& ctx, const Error& failure) {
  if (!failure || !failure.IsCanceled()) return failure;
  Error cause = ctx.Cause();
  if (cause && cause.IsDeadline()) return Errorf("%w (context deadline exceeded)", failure);
  return failure;
}

}  // namespace lumvik::selfupdate
