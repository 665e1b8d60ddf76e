/*
 * Tests the cancellation rules of Context. The first cancel's cause sticks, and a plain cancel
 * records the canceled error. A parent's end reaches its children with its cause while values
 * carry down, and Sleep returns early on a cancel from another thread.
 */
#include "common/context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace lumvik {
namespace {

TEST(Context, FirstCancelWinsAndRecordsCause) {
  auto [ctx, cancel] = WithCancelCause(Context());
  EXPECT_FALSE(ctx.Done());
  EXPECT_FALSE(ctx.Err());
  Error cause = Error::New("verificar cancelamento: negado");
  cancel(cause);
  // Ignored: the cause stays the first one.
  cancel(Error::New("segundo"));
  EXPECT_TRUE(ctx.Done());
  EXPECT_TRUE(ctx.Err().IsCanceled());
  // Is compares nodes by identity, so this holds only for the very error passed to cancel or a
  // copy of it.
  EXPECT_TRUE(ctx.Cause().Is(cause));
}

TEST(Context, PlainCancelHasCancellationAsCause) {
  auto [ctx, cancel] = WithCancelCause(Context());
  cancel();
  EXPECT_EQ(ctx.Cause().kind(), Error::Kind::kCanceled);
}

TEST(Context, ParentEndsChildrenAndValuesAreInherited) {
  static const ContextKey<int> key{"n"};
  auto [parent, cancelParent] = WithCancelCause(Context().With(key, std::make_shared<int>(7)));
  auto [child, cancelChild] = WithCancelCause(parent);
  ASSERT_NE(child.Get(key), nullptr);
  EXPECT_EQ(*child.Get(key), 7);
  cancelParent(Error::New("interrompido"));
  EXPECT_TRUE(child.Done());
  EXPECT_EQ(child.Cause().Text(), "interrompido");
  // A child made after the parent ended is cancelled when it is created.
  auto [late, cancelLate] = WithCancelCause(parent);
  EXPECT_TRUE(late.Done());
}

TEST(Context, SleepWakesOnCancel) {
  auto [ctx, cancel] = WithCancelCause(Context());
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  Error e = ctx.Sleep(10000);
  auto took = std::chrono::steady_clock::now() - start;
  t.join();
  EXPECT_TRUE(e.IsCanceled());
  // A bound far under the 10000 ms wait, so only the cancel after about 20 ms can end the sleep
  // this soon.
  EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
}  // namespace lumvik
