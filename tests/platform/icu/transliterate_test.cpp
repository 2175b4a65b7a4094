/*
 * Checks to_ascii against a fixed table, against the uconv tool and under concurrent calls, and
 * checks is_alphabetic and is_number on a few characters. The table `pinned` feeds three of the
 * tests: one compares it row by row, one hands its input column to uconv, and one reads it from
 * eight threads. It is const, so the threads share it without a lock. A row added there takes part
 * in all three.
 */
#include "platform/icu/transliterate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.hpp"

namespace {

using kal::platform::icu::to_ascii;

struct Case {
  std::string input;
  std::string expected;
};

// Pinned against ICU 72; a different table changes keys stored in a library.
const Case pinned[] = {
    {"Москва", "Moskva"},
    {"Мёртвые", "Mertvye"},
    {"Київ", "Kiiv"},
    {"東京", "dong jing"},
    {"北京", "bei jing"},
    {"ひらがな", "hiragana"},
    {"カタカナ", "katakana"},
    {"ｱｲｳ", "aiu"},
    {"서울", "seoul"},
    {"중국", "jung-gug"},
    {"Ελλάδα", "Ellada"},
    {"עברית", "'bryt"},
    {"ไทย", "thiy"},
    {"Björk", "Bjork"},
    {"Æon", "AEon"},
    {"Straße", "Strasse"},
    {"œuvre", "oeuvre"},
    {"ﬁn", "fin"},
    {"ﬀ", "ff"},
    {"Ĳ", "IJ"},
    {"Ǆ", "DZ"},
    {"ŉ", "'n"},
    {"ſ", "s"},
    {"Łódź", "Lodz"},
    {"Øystein", "Oystein"},
    {"Þór", "THor"},
    {"Đorđe", "Dorde"},
    {"İstanbul", "Istanbul"},
    {"e\u0301", "e"},
    {"Beyonce\u0301", "Beyonce"},
    {"ＡＢＣ１２３", "ABC123"},
    {"Ⅻ", "XII"},
    {"½", " 1/2"},
    {"‘’“”", "''\"\""},
    {"—", "-"},
    {"…", "..."},
    {"\u00A0", " "},
    {"🎵", "🎵"},
    {"™", "™"},
    {"①", "①"},
};

TEST(Transliterate, PinnedTable) {
  for (const Case& c : pinned) EXPECT_EQ(to_ascii(c.input), c.expected) << c.input;
}

TEST(Transliterate, AsciiIsUnchanged) {
  std::string all;
  // Counting starts at 0, so the text begins with a NUL byte. Code that treated it as a C string
  // would return an empty result and fail the comparison.
  for (int c = 0; c < 128; ++c) all += static_cast<char>(c);
  EXPECT_EQ(to_ascii(all), all);
  EXPECT_EQ(to_ascii(""), "");
}

// ICU's own command-line tool, run on the same inputs, is the reference.
TEST(Transliterate, AgreesWithUconv) {
  kal::test::TempDir dir;
  std::vector<std::string> inputs;
  std::string ascii;
  for (int c = 0; c < 128; ++c) {
    // Newline is left out because it separates one input from the next in the file.
    if (c != '\n') ascii += static_cast<char>(c);
  }
  inputs.push_back(ascii);
  for (const Case& c : pinned) inputs.push_back(c.input);
  std::string joined;
  for (const std::string& s : inputs) joined += s + "\n";
  const auto file = dir.path() / "in.txt";
  // The stream is a temporary, destroyed at the end of this statement; that flushes and closes the
  // file before uconv opens it.
  std::ofstream(file, std::ios::binary) << joined;

  auto r = kal::test::run_process({"/usr/bin/uconv", "-x", "Any-Latin; Latin-ASCII", file.string()},
                                  kal::test::isolated_env(dir.path()));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (const std::string& s : inputs) expected += to_ascii(s) + "\n";
  EXPECT_EQ(r.out, expected);
}

TEST(Transliterate, PropertiesOfKeyCharacters) {
  EXPECT_TRUE(kal::platform::icu::is_alphabetic(U'a'));
  EXPECT_TRUE(kal::platform::icu::is_alphabetic(U'ж'));
  EXPECT_TRUE(kal::platform::icu::is_alphabetic(U'東'));
  EXPECT_FALSE(kal::platform::icu::is_alphabetic(U'1'));
  EXPECT_FALSE(kal::platform::icu::is_alphabetic(U'!'));
  EXPECT_TRUE(kal::platform::icu::is_number(U'7'));
  EXPECT_TRUE(kal::platform::icu::is_number(U'Ⅻ'));  // Nl
  EXPECT_TRUE(kal::platform::icu::is_number(U'½'));  // No
  EXPECT_TRUE(kal::platform::icu::is_number(U'٣'));  // Nd
  EXPECT_FALSE(kal::platform::icu::is_number(U'a'));
  EXPECT_FALSE(kal::platform::icu::is_number(U'🎵'));
}

// Each thread has its own transliterator; results agree across threads.
TEST(Transliterate, ManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  // One counter per thread, sized before the threads start: no two threads write the same element
  // and the vector never reallocates, so plain ints are enough.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 50; ++i) {
        for (const Case& c : pinned) {
          if (to_ascii(c.input) != c.expected) ++failures[t];
        }
      }
    });
  }
  // The counters may be read only after the joins, which make the threads' writes visible here.
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
