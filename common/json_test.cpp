/*
 * Exercises the JSON reader and writer through three record types: Item, nested in Doc as a List,
 * as a single record and beside a map of texts, and Cased, for key matching that ignores letter
 * case. Strict decoding is checked against whole error texts, integer ranges, duplicate keys, null
 * versus absent lists and the repair of invalid UTF-8. The lenient decoder is checked to skip
 * unknown keys while still refusing bad syntax. The writer is checked for escaping, field order,
 * map key order and kOmitEmpty, and for a round trip back through the strict reader.
 */
#include "common/json.h"

#include <gtest/gtest.h>

namespace lumvik::json {
namespace {

struct Item {
  std::string Name;
  std::int64_t Count = 0;
};
// Remove is the only field declared with kOmitEmpty, so a false Remove is left out of the written
// text; the writer tests depend on that.
struct Doc {
  std::int64_t Schema = 0;
  std::string Text;
  bool Flag = false;
  List<Item> Items;
  Item One;
  std::map<std::string, std::string> Tags;
  bool Remove = false;
};
// Two fields whose names differ only in letter case: an exact match wins.
struct Cased {
  std::string Lower;
  std::string Upper;
};

constexpr auto jsonFields(const Item*) {
  return fields(field("name", &Item::Name), field("count", &Item::Count));
}
constexpr auto jsonFields(const Doc*) {
  return fields(field("schema", &Doc::Schema), field("text", &Doc::Text),
                field("flag", &Doc::Flag), field("items", &Doc::Items), field("one", &Doc::One),
                field("tags", &Doc::Tags), field("remove", &Doc::Remove, kOmitEmpty));
}
constexpr auto jsonFields(const Cased*) {
  return fields(field("name", &Cased::Lower), field("NAME", &Cased::Upper));
}

// Reads a single value with a strict decoder and never looks past it, so trailing content is
// judged only by Decoder::AtEnd.
template <class T>
Error DecodeStrict(std::string_view text, T* out) {
  Decoder d(text);
  return d.Decode(out);
}

// Each error text is "json: ", then the path from the outermost field down (items[1], tags["a"],
// items[0].count), then the message. Syntax errors give a byte offset into the input: in
// {"schema":01} the '0' at offset 10 ends the number, so the '1' at offset 11 is refused. The last
// case shows that a leading byte-order mark is not skipped.
TEST(StrictReader, Refusals) {
  struct Case {
    std::string_view input;
    std::string_view want;  // the whole error text
  } cases[] = {
      {R"({"schema":1,"bogus":2})", R"(json: unknown field "bogus")"},
      {R"({"items":[{"name":"a"},{"name":"b","extra":1}]})", R"(json: items[1]: unknown field "extra")"},
      {R"({"one":{"nope":true}})", R"(json: one: unknown field "nope")"},
      {R"({"schema":1.0})", "json: schema: number 1.0 is not an integer in range "
                            "[-9223372036854775808, 9223372036854775807]"},
      {R"({"items":[{"count":1e3}]})", "json: items[0].count: number 1e3 is not an integer in "
                                       "range [-9223372036854775808, 9223372036854775807]"},
      {R"({"schema":9223372036854775808})", "json: schema: number 9223372036854775808 is not an "
                                            "integer in range [-9223372036854775808, "
                                            "9223372036854775807]"},
      {R"({"schema":-9223372036854775809})", "json: schema: number -9223372036854775809 is not "
                                             "an integer in range [-9223372036854775808, "
                                             "9223372036854775807]"},
      {R"({"schema":"5"})", "json: schema: expected integer, found text"},
      {R"({"text":5})", "json: text: expected text, found number"},
      {R"({"flag":1})", "json: flag: expected boolean, found number"},
      {R"({"items":{}})", "json: items: expected list, found object"},
      {R"({"tags":{"a":1}})", R"(json: tags["a"]: expected text, found number)"},
      {"[]", "json: expected object, found list"},
      {"", "json: unexpected end of input"},
      {"  \n", "json: unexpected end of input"},
      {R"({"schema":01})", "json: invalid character '1' at offset 11"},
      {R"({"schema":1,})", "json: invalid character '}' at offset 12"},
      {R"({"schema" 1})", "json: invalid character '1' at offset 10"},
      {R"({"text":"a)", "json: text: unexpected end of input"},
      {"{\"text\":\"a\x01\"}", "json: text: invalid character byte 0x01 at offset 10"},
      {R"({"text":"\q"})", "json: text: invalid character 'q' at offset 10"},
      {R"({"text":"\u12G4"})", "json: text: invalid character 'G' at offset 13"},
      {R"({"items":[{"name":"a"} {"name":"b"}]})", "json: items: invalid character '{' at offset 23"},
      {R"({"schema":tru})", "json: schema: invalid character 't' at offset 10"},
      {"\xEF\xBB\xBF{}", "json: invalid character byte 0xEF at offset 0"},
  };
  for (const Case& c : cases) {
    Doc d;
    Error e = DecodeStrict(c.input, &d);
    ASSERT_TRUE(e) << c.input;
    EXPECT_EQ(e.Text(), c.want) << c.input;
  }
}

TEST(StrictReader, IntegersAndKeyMatching) {
  Doc d;
  // SCHEMA, Items and NaMe have no exact field, so each one matches its field ignoring letter
  // case, at every nesting level; -0 is an integer literal and reads as 0.
  ASSERT_FALSE(DecodeStrict(R"({"SCHEMA":9223372036854775807,"Items":[{"NaMe":"x","count":-0}]})", &d));
  EXPECT_EQ(d.Schema, 9223372036854775807);
  ASSERT_EQ(d.Items.size(), 1u);
  EXPECT_EQ(d.Items[0].Name, "x");
  EXPECT_EQ(d.Items[0].Count, 0);
  ASSERT_FALSE(DecodeStrict(R"({"schema":-9223372036854775808})", &d));
  EXPECT_EQ(d.Schema, std::numeric_limits<std::int64_t>::min());

  Cased c;
  ASSERT_FALSE(DecodeStrict(R"({"NAME":"upper","Name":"folded"})", &c));
  EXPECT_EQ(c.Upper, "upper");
  EXPECT_EQ(c.Lower, "folded");  // no exact match: the first field ignoring case
}

TEST(StrictReader, DuplicateKeyKeepsTheLastValue) {
  Doc d;
  // "Schema" folds onto the same field as "schema", so its 2 overwrites the 1 just as a repeated
  // exact key would.
  ASSERT_FALSE(DecodeStrict(R"({"text":"a","text":"b","schema":1,"Schema":2,)"
                            R"("items":[{"name":"x","count":2},{"name":"z"}],"items":[{"name":"y"}],)"
                            R"("one":{"name":"p","count":3},"one":{"name":"q"}})",
                            &d));
  EXPECT_EQ(d.Text, "b");
  EXPECT_EQ(d.Schema, 2);
  // A repeated list or record replaces the earlier one whole: nothing of it merges in.
  ASSERT_EQ(d.Items.size(), 1u);
  EXPECT_EQ(d.Items[0].Name, "y");
  EXPECT_EQ(d.Items[0].Count, 0);
  EXPECT_EQ(d.One.Name, "q");
  EXPECT_EQ(d.One.Count, 0);
}

TEST(StrictReader, NullAbsentAndEmptyLists) {
  Doc absent, null, empty, nulledLater;
  ASSERT_FALSE(DecodeStrict(R"({"schema":1})", &absent));
  ASSERT_FALSE(DecodeStrict(R"({"items":null,"text":null,"one":null})", &null));
  ASSERT_FALSE(DecodeStrict(R"({"items":[]})", &empty));
  // The later "items":null clears the list that was already read and makes it null again, while
  // "text":null keeps "kept".
  ASSERT_FALSE(DecodeStrict(R"({"items":[{"name":"a"}],"text":"kept","items":null,"text":null})",
                            &nulledLater));
  EXPECT_TRUE(absent.Items.isNull());
  EXPECT_TRUE(null.Items.isNull());
  EXPECT_FALSE(empty.Items.isNull());
  EXPECT_TRUE(empty.Items.empty());
  EXPECT_TRUE(nulledLater.Items.isNull());
  EXPECT_EQ(nulledLater.Text, "kept");  // null leaves a text as it was

  // Each is written back as it was read.
  EXPECT_NE(Encode(null).find(R"("items":null)"), std::string::npos);
  EXPECT_NE(Encode(empty).find(R"("items":[])"), std::string::npos);
}

TEST(StrictReader, TextDecoding) {
  struct Case {
    std::string_view json;
    std::string_view want;
  } cases[] = {
      {"\"\xFF\xFE\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // one U+FFFD per invalid byte
      {"\"a\xE2\x82" "b\"", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},   // a cut sequence, byte by byte
      {"\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},             // overlong form
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      {R"("\u00e9\/\"\\\b\f\n\r\t")", "\xC3\xA9/\"\\\b\f\n\r\t"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},   // a lone high surrogate
      {R"("\udc00")", "\xEF\xBF\xBD"},     // a lone low surrogate
      {R"("\u0000")", std::string_view("\0", 1)},
  };
  for (const Case& c : cases) {
    // Each case is wrapped as the text field of a Doc, so it is read through the record reader.
    std::string doc = std::string(R"({"text":)") + std::string(c.json) + "}";
    Doc d;
    ASSERT_FALSE(DecodeStrict(doc, &d)) << doc;
    EXPECT_EQ(d.Text, c.want) << doc;
  }
  // An invalid byte in a key reads as U+FFFD too, and such a key matches nothing.
  Doc d;
  Error e = DecodeStrict("{\"te\xFFxt\":\"a\"}", &d);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text(), "json: unknown field \"te\xEF\xBF\xBDxt\"");
}

// Decode stops right after the value. A stray '}' or 'x' is therefore not a Decode error, and
// AtEnd alone reports it.
TEST(Decoder, TrailingContentIsTheCallersToJudge) {
  struct Case {
    std::string_view input;
    bool atEnd;
  } cases[] = {
      {"{\"schema\":1}\n\n \t\r\n", true},
      {"{\"schema\":1} {\"schema\":2}", false},
      {"{\"schema\":1}}", false},
      {"{\"schema\":1}x", false},
  };
  for (const Case& c : cases) {
    Decoder dec(c.input);
    Doc d;
    ASSERT_FALSE(dec.Decode(&d)) << c.input;
    EXPECT_EQ(d.Schema, 1);
    EXPECT_EQ(dec.AtEnd(), c.atEnd) << c.input;
  }
  // Values are read one after another.
  Decoder dec("{\"schema\":1} {\"schema\":2}");
  // The second Decode resumes at the space after the first object, which the parser skips before
  // the next value.
  Doc a, b;
  ASSERT_FALSE(dec.Decode(&a));
  ASSERT_FALSE(dec.Decode(&b));
  EXPECT_EQ(b.Schema, 2);
  EXPECT_TRUE(dec.AtEnd());
}

TEST(LenientReader, SkipsUnknownKeysButNotBadSyntax) {
  // The unknown key "deep" holds 100000 levels of nested arrays, and the test requires the lenient
  // reader to skip all of them and still succeed.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  // The unknown keys hold every kind of value, including -1.5e+3, which an integer field would
  // refuse. The tags arrive as b then a, but the map holds them in key order.
  std::string doc = R"({"x":{"y":[1,{"z":null},[],{}],"w":"\u0041","v":-1.5e+3},"schema":3,)"
                    R"("deep":)" + deep +
                    R"(,"tags":{"b":"2","a":"1"},"one":{"name":"n","other":[true,false]}})";
  Decoder lenient(doc, Decoder::Mode::kLenient);
  Doc d;
  ASSERT_FALSE(lenient.Decode(&d));
  EXPECT_EQ(d.Schema, 3);
  EXPECT_EQ(d.One.Name, "n");
  EXPECT_EQ(d.Tags, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));

  // Lenient mode only relaxes unknown keys. A trailing comma, a missing comma, an unclosed array
  // and a wrong type on a known field ("schema":"1") all still fail.
  for (std::string_view bad : {R"({"x":[1,]})", R"({"x":[[] 1]})", R"({"x":{"a":1,}})",
                               R"({"x":{} "schema":1})", R"({"x":[)", R"({"schema":"1"})"}) {
    Decoder dec(bad, Decoder::Mode::kLenient);
    Doc out;
    EXPECT_TRUE(dec.Decode(&out)) << bad;
  }
}

TEST(Writer, EscapesAsThePublishersToolsDo) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"x\xFFy\xC3", R"("x\ufffdy\ufffd")"},
      {std::string_view("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"\"\\\b\f\n\r\t", R"("\"\\\b\f\n\r\t")"},
      {"caf\xC3\xA9/\x7F", "\"caf\xC3\xA9/\x7F\""},
  };
  for (const Case& c : cases) {
    std::string out;
    WriteString(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(Writer, RecordsInFieldOrderAndMapsInByteOrder) {
  Doc d;
  d.Schema = -7;
  d.Text = "t";
  d.Items = {Item{"a", 1}};
  // Byte order puts "B" (0x42) before "a" (0x61), and the two-byte é (0xC3 0xA9) after "z" (0x7A).
  d.Tags = {{"z", "1"}, {"\xC3\xA9", "2"}, {"B", "3"}, {"a", "4"}};
  // Remove is false and kOmitEmpty, so it is left out, yet flag:false and the empty record "one"
  // are still written. Items has an element, so it is not null.
  EXPECT_EQ(Encode(d), R"({"schema":-7,"text":"t","flag":false,"items":[{"name":"a","count":1}],)"
                       R"("one":{"name":"","count":0},"tags":{"B":"3","a":"4","z":"1",")"
                       "\xC3\xA9"
                       R"(":"2"}})");
  d.Remove = true;
  // Empty() marks the list present, so it is written as [] rather than null, and Remove, now true,
  // is written last.
  d.Items = List<Item>::Empty();
  std::string text = Encode(d);
  EXPECT_NE(text.find(R"("items":[])"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"(,"remove":true})")) << text;

  // Reading the text back and writing it again must give the same bytes, which requires [] to come
  // back as a present, empty list.
  Doc back;
  ASSERT_FALSE(DecodeStrict(text, &back));
  EXPECT_EQ(Encode(back), text);
}

}  // namespace
}  // namespace lumvik::json
