/*
 * Checks of the network guards that need no server. They cover a table of addresses against
 * SafeURL for a build whose update host is "localhost", the redirect hop limit, the fixed header
 * set, a table of Content-Encoding lists, and request refusing a guarded address before
 * connecting.
 */
#include "internal/selfupdate/network.h"

#include <gtest/gtest.h>

#include "common/build_settings.h"

namespace lumvik::selfupdate {
namespace {

// The build under test uses "localhost"; the table is written for that host.
TEST(SafeURL, Table) {
  // Stops the test at once on a build with another host, since every row names localhost.
  ASSERT_STREQ(build::kUpdateHostUtf8, "localhost");
  struct Row {
    const char* url;
    bool safe;
  } rows[] = {
      {"https://localhost/lumvikupdates/launcher/latest.json", true},
      {"https://localhost/lumvikgames/launcher/setup.exe", true},
      {"https://localhost/lumvikupdates/launcher/setup.exe?x=1&y=..", true},  // the query is not examined
      {"HTTPS://localhost/lumvikupdates/launcher/latest.json", true},        // schemes read in lower case
      {"https://localhost/lumvikupdates/launcher/", true},
      {"http://localhost/lumvikupdates/launcher/latest.json", false},
      {"https://localhost:443/lumvikupdates/launcher/latest.json", false},
      {"https://localhost:/lumvikupdates/launcher/latest.json", false},
      {"https://localhost./lumvikupdates/launcher/latest.json", false},
      {"https://LOCALHOST/lumvikupdates/launcher/latest.json", false},
      {"https://user@localhost/lumvikupdates/launcher/latest.json", false},
      {"https://@localhost/lumvikupdates/launcher/latest.json", false},
      {"https://localhost/lumvikupdates/launcher/latest.json#top", false},
      {"https://localhost/lumvikupdates/launcher/latest.json#", false},
      {"https://localhost/lumvikupdates/launcher", false},
      {"https://localhost/lumvikupdates/other/latest.json", false},
      {"https://localhost/lumvikupdates/launcher/../x/latest.json", false},
      {"https://localhost/lumvikupdates/launcher/%2e%2e/latest.json", false},
      {"https://localhost/lumvikupdates/launcher/%2E%2E/latest.json", false},
      {"https://localhost/%6cumvikupdates/launcher/latest.json", true},  // percent-decoded first
      {"https://localhost/lumvikupdates/launcher/%zz", false},
      {"https://other.example/lumvikupdates/launcher/latest.json", false},
      {"https:localhost/lumvikupdates/launcher/latest.json", false},
      {"//localhost/lumvikupdates/launcher/latest.json", false},
      {"not a url at all", false},
      {"", false},
  };
  // Each failure is printed with its address, so a failing row can be found.
  for (const Row& r : rows) EXPECT_EQ(SafeURL(r.url), r.safe) << r.url;
  // The catalog address must pass its own guard, or every catalog fetch would be refused.
  EXPECT_TRUE(SafeURL(CatalogUrl()));
}

TEST(CheckRedirect, FourHopsThenBlocked) {
  Url next = *ParseUrl("https://localhost/lumvikupdates/launcher/next");
  std::vector<Url> via;
  // via grows to 1, 2, 3 and 4 entries; each is still allowed, since checkRedirect blocks only
  // above 4.
  for (int made = 1; made <= 4; ++made) {
    via.push_back(next);
    EXPECT_FALSE(checkRedirect(next, via)) << made;
  }
  // The fifth entry crosses the limit even though the target itself is safe.
  via.push_back(next);
  EXPECT_EQ(checkRedirect(next, via).Text(), "redirect blocked");
  Url elsewhere = *ParseUrl("https://localhost:8443/lumvikupdates/launcher/next");
  // A single hop to an explicit port is blocked by SafeURL, not by the count.
  EXPECT_EQ(checkRedirect(elsewhere, {next}).Text(), "redirect blocked");
}

TEST(RequestHeaders, TheThreeHeaders) {
  const http::HeaderList& h = RequestHeaders();
  // ASSERT, so the lookups below run only on a list of exactly three headers.
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(http::FindHeader(h, "Accept-Encoding"), "identity");
  EXPECT_EQ(http::FindHeader(h, "User-Agent"), std::string("LumvikGRLauncher/") + build::kLauncherVersionUtf8);
  EXPECT_EQ(http::FindHeader(h, "Accept"), "application/json, application/octet-stream");
}

// Every Content-Encoding header counts, not only the first.
TEST(IdentityEncoding, Table) {
  struct Row {
    http::HeaderList headers;
    bool identity;
  } rows[] = {
      {{}, true},
      {{{"Content-Encoding", "identity"}}, true},
      {{{"Content-Encoding", ""}}, true},
      {{{"Content-Type", "application/json"}, {"content-encoding", "identity"}}, true},
      {{{"Content-Encoding", "gzip"}}, false},
      {{{"CONTENT-ENCODING", "br"}}, false},
      {{{"Content-Encoding", "identity"}, {"Content-Encoding", "gzip"}}, false},
      {{{"Content-Encoding", ""}, {"Content-Encoding", "deflate"}}, false},
      {{{"Content-Encoding", "identity, gzip"}}, false},
      {{{"Content-Encoding", "Identity"}}, false},  // exactly "identity"
  };
  // Header lists have no printer, so each row is rendered as "name: value; " pairs for the failure
  // message.
  for (const Row& r : rows) {
    std::string shown;
    for (const http::Header& h : r.headers) shown += h.name + ": " + h.value + "; ";
    EXPECT_EQ(IdentityEncoding(r.headers), r.identity) << shown;
  }
}

TEST(Request, RefusesAnUnsafeAddressBeforeAnyConnection) {
  // Port 1 makes SafeURL fail, so request returns before building a client, and no server is
  // needed.
  auto r = request(Context(), "https://localhost:1/lumvikupdates/launcher/latest.json");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "URL blocked");
}

}  // namespace
}  // namespace lumvik::selfupdate
