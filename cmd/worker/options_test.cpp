/*
 * Tests the command-line rules with tables and sequences of calls. They cover trustedURL's
 * accepted and refused addresses with their exact messages, validPin's length and lowercase rule,
 * and both flag syntaxes with a repeated option and root cleaning. They also cover the order of
 * checks when several fail, and parser failures that carry the program-name prefix.
 */
#include "cmd/worker/options.h"

#include <gtest/gtest.h>

namespace lumvik::worker {
namespace {

// Sixty-four 'a' characters pass validPin, giving a valid pin wherever a case needs one.
const std::string kPin(64, 'a');

TEST(TrustedURL, Rules) {
  struct Case {
    const char* url;
    const char* error;  // empty: accepted
  } cases[] = {
      {"https://updates.example/latest.json", ""},
      {"http://localhost/latest.json", ""},
      {"http://LOCALHOST:8080/x.json", ""},
      {"http://127.0.0.2/x.json", ""},
      {"http://[::1]:9000/x.json", ""},
      {"http://updates.example/x.json",
       "manifesto exige HTTPS; HTTP é permitido somente em localhost para testes"},
      {"ftp://localhost/x.json",
       "manifesto exige HTTPS; HTTP é permitido somente em localhost para testes"},
      {"https://updates.example/x.json?v=1", "URL de manifesto inválida"},
      {"https://user@updates.example/x.json", "URL de manifesto inválida"},
      {"https://updates.example/x.json#top", "URL de manifesto inválida"},
      {"https:///x.json", "URL de manifesto inválida"},
      {"manifests/1.2.3.4.json", "URL de manifesto inválida"},
  };
  // Each case compares the error text, or an empty string on success, and names the URL when it
  // fails.
  for (const auto& c : cases) {
    Result<Url> r = trustedURL(c.url);
    EXPECT_EQ(r.ok() ? std::string() : r.error().Text(), c.error) << c.url;
  }
}

TEST(ValidPin, OnlyLowerHex) {
  EXPECT_TRUE(validPin(kPin));
  // The two ends of the accepted ranges, '0' and 'f', both pass.
  EXPECT_TRUE(validPin(std::string(32, '0') + std::string(32, 'f')));
  EXPECT_FALSE(validPin(std::string(63, 'a')));
  EXPECT_FALSE(validPin(std::string(65, 'a')));
  // An uppercase 'A' is refused even though it names the same hex value.
  EXPECT_FALSE(validPin(std::string(63, 'a') + "A"));
  EXPECT_FALSE(validPin(std::string(63, 'a') + "g"));
}

TEST(ParseOptions, CleansRootAndAcceptsEitherSyntax) {
  Result<Options> o = parseOptions({"--mode=verify", "-root", "C:\\Games\\..\\Games\\Client\\",
                                    "-architecture", "x64", "-manifest=https://h/m.json",
                                    "--sha256", kPin, "-mode", "update"});
  ASSERT_TRUE(o.ok()) << o.error().Text();
  EXPECT_EQ(o->mode, "update");  // a repeated option keeps its last value
  EXPECT_EQ(o->root, "C:\\Games\\Client");
  EXPECT_EQ(o->manifest, "https://h/m.json");
}

TEST(ParseOptions, ChecksInOrder) {
  // Several faults at once: the earliest check names its own.
  Result<Options> o = parseOptions({"-mode", "x", "-architecture", "X64"});
  ASSERT_FALSE(o.ok());
  EXPECT_EQ(o.error().Text(), "mode deve ser check, inspect, verify ou update");
  // No source is given here, yet the volume-root check comes earlier and so names the error.
  o = parseOptions({"-mode", "verify", "-architecture", "x64", "-root", "C:\\"});
  EXPECT_EQ(o.error().Text(), "a raiz do disco não pode ser a pasta do cliente");
  // An http catalog and a malformed pin both pass, because inspect skips the source checks.
  o = parseOptions({"-mode", "inspect", "-architecture", "x86", "-root", "C:\\g", "-catalog",
                    "http://bad.example/x", "-sha256", "NOPE"});
  EXPECT_TRUE(o.ok()) << "inspect ignores the update source";
  // A check with a catalog but no root passes all checks.
  o = parseOptions({"-mode", "check", "-architecture", "x64", "-catalog", "https://h/latest.json"});
  EXPECT_TRUE(o.ok()) << "a check may leave the root empty";
}

TEST(ParseOptions, ParserFailures) {
  // Each argument list fails inside parseFlags: help, an unknown name, a missing value, a third
  // dash, and an empty name before '='.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-h"}, {"-help"}, {"-bogus", "1"}, {"-mode"},
                                             {"---mode", "x"}, {"-=x"}}) {
    Result<Options> o = parseOptions(args);
    ASSERT_FALSE(o.ok());
    // rfind at position 0 tests for a prefix, so every parser failure starts with the program
    // name.
    EXPECT_EQ(o.error().Text().rfind("LumvikGRUpdateWorker: ", 0), 0u) << o.error().Text();
  }
  // "-mode" followed by "-root" takes "-root" as its value.
  Result<Options> o = parseOptions({"-mode", "-root"});
  // parseFlags accepts "-root" as the mode's value, so the failure comes from the mode check.
  EXPECT_EQ(o.error().Text(), "mode deve ser check, inspect, verify ou update");
  // A lone "-" or anything after "--" is positional.
  o = parseOptions({"-mode", "check", "--", "-architecture", "x64"});
  EXPECT_EQ(o.error().Text(), "argumentos posicionais não são permitidos");
  o = parseOptions({"-"});
  EXPECT_EQ(o.error().Text(), "argumentos posicionais não são permitidos");
}

}  // namespace
}  // namespace lumvik::worker
