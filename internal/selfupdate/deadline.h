// A context that ends by itself when its time is up, with the cause "context deadline
// exceeded", so every wait and request under it stops at that moment.
#pragma once

#include <windows.h>

#include <chrono>
#include <thread>

#include "common/context.h"
#include "common/error.h"
#include "common/handles.h"

namespace lumvik::selfupdate {

class DeadlineContext {
 public:
  DeadlineContext(const Context& parent, std::chrono::milliseconds budget);
  ~DeadlineContext();
  DeadlineContext(const DeadlineContext&) = delete;
  DeadlineContext& operator=(const DeadlineContext&) = delete;

  const Context& ctx() const { return ctx_; }

 private:
  Context ctx_;
  CancelFunc cancel_;
  UniqueHandle stop_;
  std::thread timer_;
};

// The failure of an operation under ctx, saying so when the cause was the deadline.
Error ExplainCancel(const Context& ctx, const Error& failure);

}  // namespace lumvik::selfupdate
