/*
 * Checks the client and its pure rules against an in-memory transport. FakeTransport answers each
 * URL from a table, records every URL and header block it is given, and counts exchanges still
 * alive. This lets the client tests see how many requests were made, what each carried and whether
 * each hop was closed. Recording builds options whose redirect hook logs each hop and can refuse
 * from a chosen count on. The rule tests run tables of inputs through the parsing, sizing,
 * encoding and deadline functions and compare the results.
 */
#include "common/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "common/format.h"
#include "common/http_transport.h"

namespace lumvik::http {
namespace {

// A transport that answers from a table keyed by URL and records every request.
class FakeTransport : public Transport {
 public:
  // One canned response: status, headers and the whole body.
  struct Answer {
    int status = 200;
    HeaderList headers;
    std::string body;
  };
  std::map<std::string, Answer> answers;
  // Every URL passed to Open, in order, unanswered ones included.
  std::vector<std::string> requested;
  std::vector<std::string> headerBlocks;
  // Raised by each FakeExchange constructor and lowered by its destructor, so it counts exchanges
  // not yet destroyed.
  int open = 0;  // exchanges alive

  Result<std::unique_ptr<Exchange>> Open(const Context&, const Deadline&, const Url& url,
                                         const std::string& block) override {
    requested.push_back(url.String());
    headerBlocks.push_back(block);
    // A URL missing from the table fails like an unreachable server, after being recorded.
    auto it = answers.find(url.String());
    if (it == answers.end()) return Error::New("não foi possível conectar ao servidor");
    return std::unique_ptr<Exchange>(new FakeExchange(this, it->second));
  }

 private:
  class FakeExchange : public Exchange {
   public:
    // The answer is copied, so later edits to the table do not reach this exchange.
    FakeExchange(FakeTransport* t, Answer a) : t_(t), a_(std::move(a)) { ++t_->open; }
    ~FakeExchange() override { --t_->open; }
    int Status() const override { return a_.status; }
    const HeaderList& ResponseHeaders() const override { return a_.headers; }
    // The context is checked on every call, so a cancelled read fails with ctx.Err() even with
    // body left; the deadline is ignored.
    Error Read(const Context& ctx, const Deadline&, void* buffer, std::size_t capacity,
               std::size_t* got) override {
      *got = 0;
      if (Error e = ctx.Err()) return e;
      // Once every byte is handed out, each further read gives end of file with got zero.
      if (pos_ == a_.body.size()) return Error::EndOfFile();
      *got = std::min(capacity, a_.body.size() - pos_);
      std::memcpy(buffer, a_.body.data() + pos_, *got);
      pos_ += *got;
      return Error();
    }

   private:
    FakeTransport* t_;
    Answer a_;
    std::size_t pos_ = 0;
  };
};

// A body-less answer whose only header is Location; 302 unless another status is given.
FakeTransport::Answer Redirect(const std::string& location, int status = 302) {
  return {status, {{"Location", location}}, ""};
}

// What the hook saw for one redirect, kept as strings.
struct Hop {
  std::string next;
  std::vector<std::string> via;
};

// refuseAt zero never refuses; otherwise the hook logs the hop, then refuses once via holds
// refuseAt URLs or more.
ClientOptions Recording(std::vector<Hop>* hops, std::size_t refuseAt = 0) {
  ClientOptions o;
  o.redirect = [hops, refuseAt](const Url& next, const std::vector<Url>& via) -> Error {
    Hop h{next.String(), {}};
    for (const Url& u : via) h.via.push_back(u.String());
    hops->push_back(h);
    if (refuseAt && via.size() >= refuseAt) return Error::New("redirecionamento de catálogo não permitido");
    return Error();
  };
  return o;
}

// "../b/latest.json" resolves against /a/, the "#x" on the absolute Location is dropped, and
// "/d/latest.json" keeps the host "H" of the URL that answered. The last hop lists all three
// earlier URLs in via.
TEST(HttpClient, RedirectHookSeesEveryHopAndTheFinalUrlIsTheLastRequested) {
  auto t = std::make_shared<FakeTransport>();
  t->answers["https://h/a/latest.json"] = Redirect("../b/latest.json");          // relative
  t->answers["https://h/b/latest.json"] = Redirect("https://H/c/latest.json#x", 301);  // fragment dropped
  t->answers["https://H/c/latest.json"] = Redirect("/d/latest.json", 308);
  t->answers["https://H/d/latest.json"] = {200, {{"Content-Length", "2"}}, "{}"};
  std::vector<Hop> hops;
  Client c(Recording(&hops), t);
  auto r = c.Get(Context(), "https://h/a/latest.json", {{"Accept", "application/json"}});
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ((*r)->FinalUrl().String(), "https://H/d/latest.json");
  EXPECT_EQ((*r)->Status(), 200);
  EXPECT_EQ((*r)->ContentLength(), 2);
  ASSERT_EQ(hops.size(), 3u);
  EXPECT_EQ(hops[0].next, "https://h/b/latest.json");
  EXPECT_EQ(hops[0].via, (std::vector<std::string>{"https://h/a/latest.json"}));
  EXPECT_EQ(hops[2].next, "https://H/d/latest.json");
  EXPECT_EQ(hops[2].via.size(), 3u);
  EXPECT_EQ(hops[2].via.back(), "https://H/c/latest.json");
  // Three redirects and the final 200.
  EXPECT_EQ(t->requested.size(), 4u);
  // Every hop carries the caller's headers, and each hop was closed before the next opened.
  for (const std::string& b : t->headerBlocks) EXPECT_EQ(b, "Accept: application/json\r\n");
  // Only the final exchange, held by the Response, is alive; each redirect hop was destroyed
  // before the next Open.
  EXPECT_EQ(t->open, 1);
}

// URL /i redirects to /i+1; with refuseAt 5 the hook refuses its fifth call, whose via lists /0
// through /4.
TEST(HttpClient, RefusedRedirectFailsWithTheHooksTextAndRequestsNothingMore) {
  auto t = std::make_shared<FakeTransport>();
  for (int i = 0; i < 6; ++i) {
    t->answers[Sprintf("https://h/%d", i)] = Redirect(Sprintf("/%d", i + 1));
  }
  std::vector<Hop> hops;
  Client c(Recording(&hops, 5), t);
  auto r = c.Get(Context(), "https://h/0", {});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().Text().find("redirecionamento de catálogo não permitido"), std::string::npos)
      << r.error().Text();
  EXPECT_EQ(hops.size(), 5u);          // four redirects followed, the fifth refused
  // /0 through /4 were opened; /5 never was.
  EXPECT_EQ(t->requested.size(), 5u);
  // The refused hop's exchange was destroyed and no Response was made, so none remain.
  EXPECT_EQ(t->open, 0);
}

TEST(HttpClient, RedirectsWithoutHookOrLocation) {
  auto t = std::make_shared<FakeTransport>();
  t->answers["https://h/a"] = Redirect("/b");
  t->answers["https://h/nolocation"] = {302, {}, "moved"};
  t->answers["https://h/bad"] = Redirect("ftp://h/x");
  t->answers["https://h/b"] = {200, {}, "ok"};
  // ClientOptions{} has no hook, so every redirect is refused.
  Client plain(ClientOptions{}, t);
  auto refused = plain.Get(Context(), "https://h/a", {});
  ASSERT_FALSE(refused.ok());
  // The error names the refused target /b, not /a.
  EXPECT_EQ(refused.error().Text(), "GET https://h/b: redirecionamento não permitido");
  // A redirect without Location is an answer like any other.
  auto answer = plain.Get(Context(), "https://h/nolocation", {});
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)->Status(), 302);
  std::vector<Hop> hops;
  Client any(Recording(&hops), t);
  auto bad = any.Get(Context(), "https://h/bad", {});
  ASSERT_FALSE(bad.ok());
  // ResolveRedirect rejects the ftp Location before the hook runs, so no hop is logged.
  EXPECT_NE(bad.error().Text().find("esquema de URL não suportado"), std::string::npos);
  EXPECT_TRUE(hops.empty());
}

TEST(HttpClient, BodyIsReadInPiecesAndCancellationStopsIt) {
  auto t = std::make_shared<FakeTransport>();
  // No Content-Length header, so ContentLength() is -1 below.
  t->answers["http://127.0.0.1:8/x"] = {200, {}, std::string(100, 'z')};
  auto [ctx, cancel] = WithCancelCause(Context());
  Client c(ClientOptions{}, t);
  auto r = c.Get(ctx, "http://127.0.0.1:8/x", {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->ContentLength(), -1);
  char buf[64];
  std::size_t got = 0;
  // A falsy Error means success; 64 of the 100 bytes arrive.
  ASSERT_FALSE((*r)->Body().Read(buf, sizeof buf, &got));
  EXPECT_EQ(got, 64u);
  cancel();
  // FakeExchange sees the cancelled context; BodyReader adds the URL but keeps the cause wrapped,
  // so IsCanceled holds and got stays zero.
  Error e = (*r)->Body().Read(buf, sizeof buf, &got);
  EXPECT_TRUE(e.IsCanceled()) << e.Text();
  EXPECT_EQ(got, 0u);
  // The cancelled context fails Get at its first check, before Open.
  auto late = c.Get(ctx, "http://127.0.0.1:8/x", {});
  ASSERT_FALSE(late.ok());
  EXPECT_TRUE(late.error().IsCanceled());
  EXPECT_EQ(t->requested.size(), 1u);  // a cancelled run sends nothing more
}

TEST(HttpClient, RefusesWhatCannotBeRequested) {
  auto t = std::make_shared<FakeTransport>();
  Client c(ClientOptions{}, t);
  // Bad scheme, no host, no scheme, port 0 and a port above 65535; the empty requested list below
  // shows each fails before Open.
  for (const char* bad : {"ftp://h/x", "https:///x", "relative/x", "http://h:0/", "http://h:70000/"}) {
    EXPECT_FALSE(c.Get(Context(), bad, {}).ok()) << bad;
  }
  // The CR LF in the value would start a new header line.
  auto injected = c.Get(Context(), "https://h/x", {{"Accept", "a\r\nX-Evil: 1"}});
  ASSERT_FALSE(injected.ok());
  EXPECT_NE(injected.error().Text().find("cabeçalho de requisição inválido"), std::string::npos);
  EXPECT_TRUE(t->requested.empty());
}

TEST(HttpRules, RequestHeaderBlock) {
  auto block = BuildRequestHeaders({{"User-Agent", "LumvikGRLauncher/0.2"},
                                    {"Accept", "application/octet-stream, */*;q=0.8"}});
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(*block, "User-Agent: LumvikGRLauncher/0.2\r\nAccept: application/octet-stream, */*;q=0.8\r\n");
  // Empty name, a space, a colon, LF in a value and NUL in a value (built with explicit length 3).
  for (Header bad : {Header{"", "x"}, Header{"Bad Name", "x"}, Header{"X:Y", "x"},
                     Header{"X", "a\nb"}, Header{"X", std::string("a\0b", 3)}}) {
    EXPECT_FALSE(BuildRequestHeaders({bad}).ok()) << bad.name;
  }
}

TEST(HttpRules, ResponseHeadAndContentLength) {
  // The blanks around 12 are trimmed, "  b" continues X-Long, and the lowercase content-encoding
  // is found ignoring case.
  auto head = ParseResponseHead(
      "HTTP/1.1 206 Partial Content\r\nContent-Length:  12 \r\nX-Long: a\r\n  b\r\n"
      "content-encoding: gzip\r\n\r\n");
  ASSERT_TRUE(head.ok()) << head.error().Text();
  EXPECT_EQ(head->status, 206);
  EXPECT_EQ(FindHeader(head->headers, "X-LONG"), "a b");
  EXPECT_EQ(FindHeader(head->headers, "Content-Encoding"), "gzip");
  EXPECT_EQ(*ParseContentLength(head->headers), 12);
  EXPECT_EQ(ParseResponseHead("HTTP/1.0 200\r\n\r\n")->status, 200);
  // Empty input, a four-digit code, a non-HTTP status line and a header line without a colon.
  for (const char* bad : {"", "HTTP/1.1 2000 OK\r\n", "ICY 200 OK\r\n", "HTTP/1.1 200 OK\r\nnocolon\r\n"}) {
    EXPECT_FALSE(ParseResponseHead(bad).ok()) << bad;
  }

  // Only the 18-digit limit bounds a value: 67108865 passes, the 20-digit one fails; chunked
  // Transfer-Encoding yields -1 despite Content-Length 5.
  struct Case {
    HeaderList headers;
    // -2 marks failures, since -1 is a valid result.
    std::int64_t want;  // -2: refused
  } cases[] = {
      {{}, -1},
      {{{"Content-Length", "0"}}, 0},
      {{{"Content-Length", "67108865"}}, 67108865},
      {{{"Content-Length", "5"}, {"content-length", "5"}}, 5},
      {{{"Content-Length", "5"}, {"Content-Length", "6"}}, -2},
      {{{"Content-Length", "-1"}}, -2},
      {{{"Content-Length", "1e3"}}, -2},
      {{{"Content-Length", ""}}, -2},
      {{{"Content-Length", "99999999999999999999"}}, -2},
      {{{"Transfer-Encoding", "chunked"}, {"Content-Length", "5"}}, -1},
  };
  for (const Case& c : cases) {
    auto n = ParseContentLength(c.headers);
    if (c.want == -2) {
      EXPECT_FALSE(n.ok()) << (c.headers.empty() ? "" : c.headers[0].value);
    } else {
      ASSERT_TRUE(n.ok()) << n.error().Text();
      EXPECT_EQ(*n, c.want);
    }
  }
}

TEST(HttpRules, ReadSizesFollowTheBodysRate) {
  using std::chrono::microseconds;
  constexpr std::size_t KiB = 1024, MiB = 1024 * 1024;
  struct Step {
    std::size_t bytes;   // what the read gave
    long long tookUs;    // how long it took
    // 0 means Next returns 0: read what has arrived.
    std::size_t next;    // the size asked next (0: ask what has arrived)
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      // each read at most four times the last, up to 1 MiB
      {"fast body", {{16 * KiB, 100, 64 * KiB}, {64 * KiB, 500, 256 * KiB}, {256 * KiB, 2000, MiB},
                     {MiB, 8000, MiB}, {MiB, 1, MiB}}},
      // 160 KB/s brings 8 KB in 50 ms: keep reading what has arrived
      {"slow body", {{16 * KiB, 100000, 0}, {256, 100000, 0}}},
      // a read sized for a fast body that then slows is followed by smaller ones, then by asking
      {"slowing body", {{16 * KiB, 100, 64 * KiB}, {64 * KiB, 500, 256 * KiB}, {256 * KiB, 190000, 68984},
                        {64 * KiB, 500000, 0}}},
      // 2 MB/s: reads of what 50 ms bring
      {"steady 2 MB/s", {{16 * KiB, 100, 64 * KiB}, {64 * KiB, 32768, 100000}, {100000, 50000, 100000}}},
      // a quick answer after a slow spell grows the reads again
      {"recovering body", {{16 * KiB, 100000, 0}, {16 * KiB, 100, 64 * KiB}}},
  };
  // Worked: 16 KiB in 100 µs caps at 4 × 16 KiB = 64 KiB; 64 KiB in 32768 µs is 2,000,000 B/s, so
  // 100000 bytes per 50 ms, under the 256 KiB cap; 256 KiB in 190 ms gives about 68985, still over
  // kMinRead.
  for (const Case& c : cases) {
    ReadSizer sizer;
    EXPECT_EQ(sizer.Next(-1), 0u) << c.name;  // a body starts by asking what has arrived
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      sizer.Delivered(s.bytes, microseconds(s.tookUs));
      // The one-byte tolerance absorbs truncating the double result to size_t.
      EXPECT_NEAR(static_cast<double>(sizer.Next(-1)), static_cast<double>(s.next), 1.0)
          << c.name << ", step " << i;
    }
  }
  // The announced length left caps every read; asking what has arrived stays asking.
  ReadSizer sizer;
  // Nothing delivered yet, so next_ is 0 and stays 0 whatever is left.
  EXPECT_EQ(sizer.Next(10), 0u);
  sizer.Delivered(16 * KiB, microseconds(100));
  // With next_ at 64 KiB, 1000 bytes left caps the read while 10 MiB left does not.
  EXPECT_EQ(sizer.Next(1000), 1000u);
  EXPECT_EQ(sizer.Next(10 * MiB), 64 * KiB);
}

// Identity passes ignoring case and blanks, an empty value passes, and each error quotes the
// offending header's whole value: "identity, br" in full, or only "deflate" from the second
// header.
TEST(HttpRules, OnlyTheIdentityCodingIsAccepted) {
  struct Case {
    HeaderList headers;
    const char* error;  // empty: accepted
  } cases[] = {
      {{}, ""},
      {{{"Content-Type", "application/json"}}, ""},
      {{{"Content-Encoding", "identity"}}, ""},
      {{{"content-encoding", " Identity "}}, ""},
      {{{"Content-Encoding", ""}}, ""},
      {{{"Content-Encoding", "gzip"}}, "codificação de conteúdo não permitida: \"gzip\""},
      {{{"Content-Encoding", "identity, br"}},
       "codificação de conteúdo não permitida: \"identity, br\""},
      {{{"Content-Encoding", "identity"}, {"Content-Encoding", "deflate"}},
       "codificação de conteúdo não permitida: \"deflate\""},
  };
  for (const Case& c : cases) {
    Error e = RequireIdentityEncoding(c.headers);
    EXPECT_EQ(e.Text(), c.error);
  }
}

TEST(HttpRules, DeadlineError) {
  // 45000 ms divides by 1000, so the text uses seconds; 1500 ms does not and stays in
  // milliseconds.
  Error e = DeadlineError(Deadline::After(std::chrono::seconds(45)));
  EXPECT_EQ(e.Text(), "tempo limite da requisição esgotado (45 s)");
  EXPECT_TRUE(e.IsDeadline());
  EXPECT_FALSE(e.IsCanceled());
  EXPECT_EQ(DeadlineError(Deadline::After(std::chrono::milliseconds(1500))).Text(),
            "tempo limite da requisição esgotado (1500 ms)");
  // A default Deadline is unlimited and never passes.
  EXPECT_FALSE(Deadline().Limited());
  EXPECT_FALSE(Deadline().Passed());
}

}  // namespace
}  // namespace lumvik::http
