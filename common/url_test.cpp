/*
 * Tests URL parsing, reference resolution and loopback detection by feeding literal inputs through
 * the public functions and comparing the results.
 */
#include "common/url.h"

#include <gtest/gtest.h>

namespace lumvik {
namespace {

TEST(Url, ParsesParts) {
  // The scheme comes back lowercased while the host keeps its case and its port as written.
  Result<Url> u = ParseUrl("HTTPS://user@Host.Example:8443/a/b.json?x=1#f");
  ASSERT_TRUE(u.ok()) << u.error().Text();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_TRUE(u->hasUser);
  EXPECT_EQ(u->host, "Host.Example:8443");
  EXPECT_EQ(u->Hostname(), "Host.Example");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->path, "/a/b.json");
  EXPECT_EQ(u->rawQuery, "x=1");
  EXPECT_TRUE(u->hasFragment);
  // Hostname strips both the brackets and the port from an IPv6 literal.
  Result<Url> v6 = ParseUrl("http://[::1]:80/x");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->Hostname(), "::1");
}

TEST(Url, RefusesMalformed) {
  // Each input breaks one rule: a non-digit port, an empty scheme, a space in the host, a control
  // byte, a missing "]", and an invalid escape.
  for (const char* bad : {"http://host:port/", "://x", "http://a b/", "http://h/\x01",
                          "http://[::1/x", "http://h/%zz"}) {
    EXPECT_FALSE(ParseUrl(bad).ok()) << bad;
  }
}

// Both strings are parsed and the resolved Url printed again, so these cases also exercise String
// and dot-segment removal.
TEST(Url, ResolvesReferences) {
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  } cases[] = {
      {"https://h/pub/latest.json", "./", "https://h/pub/"},
      {"https://h/pub/", "manifests/1.2.3.4.json", "https://h/pub/manifests/1.2.3.4.json"},
      {"https://h/pub/manifests/1.json", "./", "https://h/pub/manifests/"},
      {"https://h/a/b/c", "../d", "https://h/a/d"},
      {"https://h/a/b", "/x?q", "https://h/x?q"},
      {"https://h/a/b", "//other/y", "https://other/y"},
      {"https://h/a", "http://z/..", "http://z/"},
      {"https://h", "./", "https://h/"},
  };
  for (const auto& c : cases) {
    Result<Url> base = ParseUrl(c.base);
    Result<Url> ref = ParseUrl(c.ref);
    ASSERT_TRUE(base.ok() && ref.ok()) << c.base << " " << c.ref;
    EXPECT_EQ(base->ResolveReference(*ref).String(), c.want) << c.base << " + " << c.ref;
  }
}

TEST(Url, LoopbackHosts) {
  for (const char* h : {"localhost", "LocalHost", "127.0.0.1", "127.0.0.2", "127.255.255.255",
                        "::1", "0:0:0:0:0:0:0:1", "::ffff:127.0.0.1"}) {
    EXPECT_TRUE(IsLoopbackHost(h)) << h;
  }
  for (const char* h : {"localhost.example", "128.0.0.1", "127.0.0.01", "::2", "example.com",
                        "127.1", ""}) {
    EXPECT_FALSE(IsLoopbackHost(h)) << h;
  }
}

}  // namespace
}  // namespace lumvik
