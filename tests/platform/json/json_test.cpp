/*
 * Pins the exact text the JSON layer writes, the input it refuses and the wording of its errors.
 * Most tests walk a table of cases and compare whole strings, so rewording a message or changing a
 * number's format shows up here. Tables that mix accepted and refused input use a null pointer to
 * tell the two apart. The demo namespace holds a sample record that travels the full path from
 * parsed text through json::read to its own read_json.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/append.hpp"
#include "platform/json/errors.hpp"
#include "platform/json/json.hpp"
#include "platform/json/read.hpp"
#include "platform/json/record.hpp"
#include "platform/json/text.hpp"
#include "platform/json/writer.hpp"

namespace json = kal::platform::json;
using json::Json;

TEST(Json, FloatsDumpInTheirShortestForm) {
  struct Case {
    float value;
    const char* text;
  };
  // The float 215.4f widened to a double is 215.39999389648438, so a dump that went through double
  // digits would fail the first row. Whole numbers keep ".0", negative zero keeps its sign, and
  // exponents have at least two digits.
  static const Case cases[] = {
      {215.4f, "215.4"},         {0.1f, "0.1"},       {-3.75f, "-3.75"},
      {1.0f, "1.0"},             {1e-7f, "1e-07"},    {3.4028235e38f, "3.4028235e+38"},
      {16777216.0f, "16777216.0"}, {0.3f, "0.3"},     {-0.0f, "-0.0"},
  };
  for (const auto& c : cases) {
    Json j = c.value;
    EXPECT_EQ(j.dump(), c.text) << c.text;
    // The vector and the object below convert the float along other constructors than the direct
    // assignment, and each must keep the short form.
    Json in_array = std::vector<float>{c.value};
    EXPECT_EQ(in_array.dump(), std::string("[") + c.text + "]");
    Json in_object = {{"v", c.value}};
    EXPECT_EQ(in_object.dump(), std::string("{\"v\":") + c.text + "}");
  }
  // Doubles keep their own digits.
  EXPECT_EQ(Json(215.39999389648438).dump(), "215.39999389648438");
}

// Every character that is more than copied, at each place around the eight
// bytes the appender steps over at once: the bytes dump() writes, and a
// malformed sequence refused wherever it sits.
TEST(Json, AppendedStringsAreTheDumpsBytes) {
  // The last mark is sixteen control characters, each of which JSON can write only as a
  // six-character escape, so 16 bytes grow to 96. Such a run also fills a whole block of eight
  // wherever it starts.
  const std::vector<std::string> marks = {"\"", "\\", "\n", "\x01", "\x1f", "\x7f", " ",
                                          "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                          std::string(16, '\x02')};
  for (const std::string& mark : marks)
    for (std::size_t at = 0; at <= 18; ++at) {
      // Eighteen bytes make two blocks of eight and a tail of two. Moving the mark from 0 to 18
      // puts it inside a block, across a boundary, in the tail and at the very end: at 7, the
      // three-byte euro sign covers bytes 7 to 9.
      std::string text(18, 'a');
      text.insert(at, mark);
      // The leading "x" shows that append_string adds to what the string already holds.
      std::string out = "x";
      ASSERT_TRUE(json::append_string(out, text)) << at;
      EXPECT_EQ(out, "x" + Json(text).dump()) << at;
    }
  // In order: a lead byte without its continuation, an encoded surrogate, a byte that never occurs
  // in UTF-8, and a three-byte sequence cut after two.
  for (const std::string bad : {"\xc3", "\xed\xa0\x80", "\xff", "\xe2\x82"})
    for (std::size_t at = 0; at <= 18; ++at) {
      std::string text(18, 'b');
      text.insert(at, bad);
      std::string out;
      // Just the false result is pinned; what `out` holds after a refusal is left open.
      EXPECT_FALSE(json::append_string(out, text)) << at;
    }
}

// "zeta" stays ahead of "alpha", so keys keep insertion order, and an empty optional is written as
// null instead of dropping its key.
TEST(Json, OptionalsAndKeyOrder) {
  Json j = {{"zeta", std::optional<int>()}, {"alpha", std::optional<int>(3)}};
  EXPECT_EQ(j.dump(), R"({"zeta":null,"alpha":3})");
}

TEST(Json, ParseRefusesDuplicateKeysAtAnyDepth) {
  struct Case {
    const char* text;
    const char* error;  // null: parses
  };
  // A repeat counts within one object. Siblings may share a key, and in the last row the outer `k`
  // does not clash with the inner ones; the pair inside the innermost object does.
  static const Case cases[] = {
      {R"({"a":1,"b":2})", nullptr},
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"({"p":{"x":1,"x":1}})", "duplicate field `x`"},
      {R"([{"x":1},{"x":2}])", nullptr},
      {R"({"p":{"x":1},"q":{"x":1}})", nullptr},
      {R"([1,{"k":[{"k":0,"k":1}]}])", "duplicate field `k`"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.text);
    if (c.error == nullptr) {
      // The streamed parsed.error() is evaluated only when the assertion fails, so it is not
      // called on a successful result.
      ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
      // The round trip gives the same bytes only because the accepted rows are written without
      // spaces.
      EXPECT_EQ(parsed->dump(), c.text);
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.text;
      EXPECT_EQ(parsed.error(), c.error);
    }
  }
}

// Only the outer keys named are refused twice; any other repeat keeps its
// first place and its later value.
TEST(Json, ParseWatchingOuterKeys) {
  static constexpr std::string_view watched[] = {"id"};
  struct Case {
    const char* text;
    const char* parsed;  // null: refused
  };
  // An object inside a top-level array does not count as outer, so [{"id":1,"id":2}] parses and
  // keeps 2. The long row also checks that the largest unsigned 64-bit integer survives and that
  // an escaped é is dumped as the letter itself.
  static const Case cases[] = {
      {R"({"id":1,"id":2})", nullptr},
      {R"({"a":1,"b":{"c":[1,{"d":null}]},"a":3})", R"({"a":3,"b":{"c":[1,{"d":null}]}})"},
      {R"({"b":{"id":1,"x":"y","id":2}})", R"({"b":{"id":2,"x":"y"}})"},
      {R"([{"id":1,"id":2}])", R"([{"id":2}])"},
      {R"({"z":{},"y":[],"x":"é\u00e9","w":-1.5,"v":18446744073709551615,"u":true})",
       R"({"z":{},"y":[],"x":"éé","w":-1.5,"v":18446744073709551615,"u":true})"},
      {R"("top")", R"("top")"},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.text, watched);
    if (c.parsed == nullptr) {
      ASSERT_FALSE(parsed.has_value()) << c.text;
      EXPECT_EQ(parsed.error(), "duplicate field `id`");
    } else {
      ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
      EXPECT_EQ(parsed->dump(), c.parsed) << c.text;
    }
  }
}

TEST(Json, ParseAndDumpErrorsCarryNoLibraryPrefix) {
  auto bad = json::parse(R"({"a":1,)");
  ASSERT_FALSE(bad);
  // The text is seven characters long, so column 8 is the place just past its end, where the next
  // key was expected.
  EXPECT_TRUE(bad.error().starts_with("parse error at line 1, column 8: ")) << bad.error();
  EXPECT_FALSE(json::parse("1 2"));
  EXPECT_FALSE(json::parse(""));

  // Building the value accepts the bad byte; the UTF-8 check comes with json::dump, which returns
  // the failure as an error.
  Json invalid = std::string("\xff");
  auto dumped = json::dump(invalid);
  ASSERT_FALSE(dumped);
  EXPECT_EQ(dumped.error(), "invalid UTF-8 byte at index 0: 0xFF");
}

namespace {

template <class T>
std::string read_error(const std::string& text) {
  // The parse result is dereferenced unchecked, so `text` must be valid JSON.
  auto value = json::read<T>(*json::parse(text));
  return value ? std::string("ok") : value.error();
}

}  // namespace

TEST(Json, ReadersDescribeMismatches) {
  struct Case {
    std::string got;
    std::string expected;
  };
  // "invalid type" means the wrong kind of JSON value, "invalid value" an integer outside the
  // target's range. A float is refused for an integer even when whole, as 2.0 is, while an integer
  // is accepted for a float. The quoting limit counts characters, not bytes: 199 x's and one é
  // make 200 characters in 201 bytes, and the second é gives way to the ellipsis.
  const Case cases[] = {
      {read_error<bool>(R"("x")"), R"(invalid type: string "x", expected a boolean)"},
      {read_error<bool>("null"), "invalid type: null, expected a boolean"},
      {read_error<bool>("1"), "invalid type: integer `1`, expected a boolean"},
      {read_error<std::string>("true"), "invalid type: boolean `true`, expected a string"},
      {read_error<std::string>(R"(["a"])"), "invalid type: sequence, expected a string"},
      {read_error<std::string>("{}"), "invalid type: map, expected a string"},
      {read_error<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32"},
      {read_error<std::uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32"},
      {read_error<std::uint32_t>("4294967295"), "ok"},
      {read_error<std::uint32_t>("1.5"), "invalid type: floating point `1.5`, expected u32"},
      {read_error<std::uint32_t>("2.0"), "invalid type: floating point `2.0`, expected u32"},
      {read_error<std::int64_t>("-9223372036854775808"), "ok"},
      {read_error<std::int64_t>("9223372036854775808"), "invalid value: integer `9223372036854775808`, expected i64"},
      {read_error<std::int8_t>("-129"), "invalid value: integer `-129`, expected i8"},
      {read_error<std::uint8_t>(R"("7")"), R"(invalid type: string "7", expected u8)"},
      {read_error<float>("3"), "ok"},
      {read_error<float>(R"("3")"), R"(invalid type: string "3", expected f32)"},
      {read_error<double>("false"), "invalid type: boolean `false`, expected f64"},
      {read_error<std::vector<int>>("[1,2]"), "ok"},
      {read_error<std::vector<int>>(R"([1,"a"])"), R"(invalid type: string "a", expected i32)"},
      {read_error<std::vector<int>>("{}"), "invalid type: map, expected a sequence"},
      {read_error<std::optional<int>>("null"), "ok"},
      {read_error<std::optional<int>>("true"), "invalid type: boolean `true`, expected i32"},
      {read_error<bool>(R"("a\"b\\c\nd")"), R"(invalid type: string "a\"b\\c\nd", expected a boolean)"},
      // What was sent is quoted up to 200 characters.
      {read_error<bool>("\"" + std::string(500, 'x') + "\""),
       "invalid type: string \"" + std::string(200, 'x') + "\u2026\", expected a boolean"},
      {read_error<bool>("\"" + std::string(199, 'x') + "\u00e9\u00e9\""),
       "invalid type: string \"" + std::string(199, 'x') + "\u00e9\u2026\", expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(*json::read<float>(Json(3)), 3.0f);
  EXPECT_EQ(*json::read<float>(*json::parse("215.4")), 215.4f);
}

namespace demo {

enum class Kind { Album, Artist };

// Covers three kinds of field: required, optional, and one with a default, where the initializer 5
// is the value kept when the key is absent.
struct Payload {
  std::string name;
  std::vector<std::string> directories;
  std::optional<std::string> sort_mode;
  int rank = 5;
};

// The unused type_identity argument selects the overload by target type, since a return type
// cannot, and lets argument-dependent lookup find this function in demo.
kal::Result<Payload> read_json(const Json& value, std::type_identity<Payload>) {
  Payload p;
  json::RecordReader r(value, "struct Payload");
  // These calls do not stop at a problem; the reader holds it until finish, which returns either
  // the record or the error.
  r.field("name", p.name).field("directories", p.directories).field("sort_mode", p.sort_mode);
  r.field_or_default("rank", p.rank);
  return r.finish(std::move(p));
}

}  // namespace demo

TEST(Json, RecordReaderReadsSnakeCaseFields) {
  struct Case {
    const char* text;
    const char* error;  // null: reads
  };
  // A mismatch wins over a missing field: {"directories":7} also lacks `name`, yet the error is
  // about the 7. Unknown keys such as `extra` and `sortMode` are ignored, and null reads as an
  // empty optional.
  static const Case cases[] = {
      {R"({"name":"A","directories":["/m"],"sort_mode":"x","extra":{"y":1}})", nullptr},
      {R"({"name":"A","directories":[]})", nullptr},
      {R"({"name":"A","directories":[],"sort_mode":null,"rank":2})", nullptr},
      {R"({"directories":[]})", "missing field `name`"},
      {R"({"name":"A"})", "missing field `directories`"},
      {R"({"directories":7})", "invalid type: integer `7`, expected a sequence"},
      {R"({"name":"A","directories":[],"rank":"2"})", R"(invalid type: string "2", expected i32)"},
      {R"("payload")", R"(invalid type: string "payload", expected struct Payload)"},
      {R"({"name":"A","directories":[],"sortMode":"x"})", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = json::parse(c.text);
    ASSERT_TRUE(parsed) << c.text;
    auto payload = json::read<demo::Payload>(*parsed);
    if (c.error == nullptr)
      EXPECT_TRUE(payload.has_value()) << c.text << ": " << payload.error();
    else
      EXPECT_EQ(payload ? std::string("ok") : payload.error(), c.error) << c.text;
  }
  auto full = json::read<demo::Payload>(*json::parse(R"({"name":"A","directories":["/m"],"sort_mode":"x"})"));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, "A");
  EXPECT_EQ(full->directories, std::vector<std::string>{"/m"});
  EXPECT_EQ(full->sort_mode, "x");
  EXPECT_EQ(full->rank, 5);
  // camelCase keys are not the record's keys.
  auto camel = json::read<demo::Payload>(*json::parse(R"({"name":"A","directories":[],"sortMode":"x"})"));
  ASSERT_TRUE(camel);
  EXPECT_FALSE(camel->sort_mode);
}

TEST(Json, VariantsNameTheirChoices) {
  static constexpr std::array<std::pair<std::string_view, demo::Kind>, 2> kinds{
      {{"album", demo::Kind::Album}, {"artist", demo::Kind::Artist}}};
  // The lookup matches the string against the table's names; the error below lists those names in
  // table order.
  EXPECT_EQ(*json::read_variant(Json("artist"), kinds), demo::Kind::Artist);
  EXPECT_EQ(json::read_variant(Json("track"), kinds).error(), "unknown variant `track`, expected `album` or `artist`");
  // Two choices are joined by "or"; with three the wording changes to "one of" and commas.
  std::string_view three[] = {"a", "b", "c"};
  EXPECT_EQ(json::unknown_variant("d", three), "unknown variant `d`, expected one of `a`, `b`, `c`");
}

TEST(Json, ArrayWriterJoinsElements) {
  json::ArrayWriter empty;
  // finish is called on an rvalue, so the writer is used up and must not be pushed to afterwards.
  EXPECT_EQ(std::move(empty).finish(), "[]");
  json::ArrayWriter w;
  w.push(Json{{"id", 1}, {"gain", 0.5f}});
  // push_text inserts text that is already JSON, so this yields a bare null, not the string
  // "null".
  w.push_text("null");
  w.push(Json(215.4f));
  EXPECT_EQ(std::move(w).finish(), R"([{"id":1,"gain":0.5},null,215.4])");
}
