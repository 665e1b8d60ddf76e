// EXPECT_OK(expr) / ASSERT_OK(expr): expr is an Error or a Result<T> that must hold success.
// A failure prints the expression and the error's text, which ASSERT_FALSE(error) cannot.
// More text may be streamed after either, as after any GoogleTest check.
#pragma once

#include <gtest/gtest.h>

#include "common/error.h"

namespace lumvik::testing::internal {

inline const Error& ErrorOf(const Error& e) { return e; }
template <class T>
const Error& ErrorOf(const Result<T>& r) {
  return r.error();
}

template <class T>
::testing::AssertionResult IsOk(const char* text, const T& value) {
  const Error& e = ErrorOf(value);
  if (e.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << text << " failed: " << e.Text();
}

}  // namespace lumvik::testing::internal

#define EXPECT_OK(expr) EXPECT_PRED_FORMAT1(::lumvik::testing::internal::IsOk, expr)
#define ASSERT_OK(expr) ASSERT_PRED_FORMAT1(::lumvik::testing::internal::IsOk, expr)
