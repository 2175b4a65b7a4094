/*
 * Reduces text to its search key: Latin letters to their base letters or an ASCII spelling,
 * everything else kept, then one lower-casing pass over the whole. fold walks the UTF-8 code point
 * by code point and remembers whether the last base character was Latin, which decides the fate of
 * combining marks. Latin letters outside ASCII go through canonical decomposition first and the
 * spelling table second, since a decomposed letter may itself need a spelling. Pure ASCII text
 * skips all of this and is only lower-cased.
 */
#include "platform/icu/fold.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "platform/icu/lower.hpp"

namespace kal::platform::icu {
namespace {

// One row of the table below. The spelling keeps the case of the letter, since lower-casing
// happens once at the end of fold, and may be longer than one character.
struct Spelling {
  char32_t letter;
  const char* ascii;
};

// The Latin letters without canonical decomposition that ICU's "Latin-ASCII"
// spells otherwise, with its spelling; by code point. The fold test checks
// every Latin letter against ICU's transliterator.
constexpr Spelling spellings[] = {
    {0x00C6, "AE"},  {0x00D0, "D"},   {0x00D8, "O"},  {0x00DE, "TH"}, {0x00DF, "ss"}, {0x00E6, "ae"},
    {0x00F0, "d"},   {0x00F8, "o"},   {0x00FE, "th"}, {0x0110, "D"},  {0x0111, "d"},  {0x0126, "H"},
    {0x0127, "h"},   {0x0131, "i"},   {0x0132, "IJ"}, {0x0133, "ij"}, {0x0138, "q"},  {0x013F, "L"},
    {0x0140, "l"},   {0x0141, "L"},   {0x0142, "l"},  {0x0149, "'n"}, {0x014A, "N"},  {0x014B, "n"},
    {0x0152, "OE"},  {0x0153, "oe"},  {0x0166, "T"},  {0x0167, "t"},  {0x017F, "s"},  {0x0180, "b"},
    {0x0181, "B"},   {0x0182, "B"},   {0x0183, "b"},  {0x0187, "C"},  {0x0188, "c"},  {0x0189, "D"},
    {0x018A, "D"},   {0x018B, "D"},   {0x018C, "d"},  {0x0190, "E"},  {0x0191, "F"},  {0x0192, "f"},
    {0x0193, "G"},   {0x0195, "hv"},  {0x0196, "I"},  {0x0197, "I"},  {0x0198, "K"},  {0x0199, "k"},
    {0x019A, "l"},   {0x019D, "N"},   {0x019E, "n"},  {0x01A2, "OI"}, {0x01A3, "oi"}, {0x01A4, "P"},
    {0x01A5, "p"},   {0x01AB, "t"},   {0x01AC, "T"},  {0x01AD, "t"},  {0x01AE, "T"},  {0x01B2, "V"},
    {0x01B3, "Y"},   {0x01B4, "y"},   {0x01B5, "Z"},  {0x01B6, "z"},  {0x01C4, "DZ"}, {0x01C5, "Dz"},
    {0x01C6, "dz"},  {0x01C7, "LJ"},  {0x01C8, "Lj"}, {0x01C9, "lj"}, {0x01CA, "NJ"}, {0x01CB, "Nj"},
    {0x01CC, "nj"},  {0x01E4, "G"},   {0x01E5, "g"},  {0x01F1, "DZ"}, {0x01F2, "Dz"}, {0x01F3, "dz"},
    {0x0221, "d"},   {0x0224, "Z"},   {0x0225, "z"},  {0x0234, "l"},  {0x0235, "n"},  {0x0236, "t"},
    {0x0237, "j"},   {0x0238, "db"},  {0x0239, "qp"}, {0x023A, "A"},  {0x023B, "C"},  {0x023C, "c"},
    {0x023D, "L"},   {0x023E, "T"},   {0x023F, "s"},  {0x0240, "z"},  {0x0243, "B"},  {0x0244, "U"},
    {0x0246, "E"},   {0x0247, "e"},   {0x0248, "J"},  {0x0249, "j"},  {0x024C, "R"},  {0x024D, "r"},
    {0x024E, "Y"},   {0x024F, "y"},   {0x0253, "b"},  {0x0255, "c"},  {0x0256, "d"},  {0x0257, "d"},
    {0x025B, "e"},   {0x025F, "j"},   {0x0260, "g"},  {0x0261, "g"},  {0x0262, "G"},  {0x0266, "h"},
    {0x0267, "h"},   {0x0268, "i"},   {0x026A, "I"},  {0x026B, "l"},  {0x026C, "l"},  {0x026D, "l"},
    {0x0271, "m"},   {0x0272, "n"},   {0x0273, "n"},  {0x0274, "N"},  {0x0276, "OE"}, {0x027C, "r"},
    {0x027D, "r"},   {0x027E, "r"},   {0x0280, "R"},  {0x0282, "s"},  {0x0288, "t"},  {0x0289, "u"},
    {0x028B, "v"},   {0x028F, "Y"},   {0x0290, "z"},  {0x0291, "z"},  {0x0299, "B"},  {0x029B, "G"},
    {0x029C, "H"},   {0x029D, "j"},   {0x029F, "L"},  {0x02A0, "q"},  {0x02A3, "dz"}, {0x02A5, "dz"},
    {0x02A6, "ts"},  {0x02AA, "ls"},  {0x02AB, "lz"}, {0x1D00, "A"},  {0x1D01, "AE"}, {0x1D03, "B"},
    {0x1D04, "C"},   {0x1D05, "D"},   {0x1D06, "D"},  {0x1D07, "E"},  {0x1D0A, "J"},  {0x1D0B, "K"},
    {0x1D0C, "L"},   {0x1D0D, "M"},   {0x1D0F, "O"},  {0x1D18, "P"},  {0x1D1B, "T"},  {0x1D1C, "U"},
    {0x1D20, "V"},   {0x1D21, "W"},   {0x1D22, "Z"},  {0x1D6B, "ue"}, {0x1D6C, "b"},  {0x1D6D, "d"},
    {0x1D6E, "f"},   {0x1D6F, "m"},   {0x1D70, "n"},  {0x1D71, "p"},  {0x1D72, "r"},  {0x1D73, "r"},
    {0x1D74, "s"},   {0x1D75, "t"},   {0x1D76, "z"},  {0x1D7A, "th"}, {0x1D7B, "I"},  {0x1D7D, "p"},
    {0x1D7E, "U"},   {0x1D80, "b"},   {0x1D81, "d"},  {0x1D82, "f"},  {0x1D83, "g"},  {0x1D84, "k"},
    {0x1D85, "l"},   {0x1D86, "m"},   {0x1D87, "n"},  {0x1D88, "p"},  {0x1D89, "r"},  {0x1D8A, "s"},
    {0x1D8C, "v"},   {0x1D8D, "x"},   {0x1D8E, "z"},  {0x1D8F, "a"},  {0x1D91, "d"},  {0x1D92, "e"},
    {0x1D93, "e"},   {0x1D96, "i"},   {0x1D99, "u"},  {0x1E9A, "a"},  {0x1E9C, "s"},  {0x1E9D, "s"},
    {0x1E9E, "SS"},  {0x1EFA, "LL"},  {0x1EFB, "ll"}, {0x1EFC, "V"},  {0x1EFD, "v"},  {0x1EFE, "Y"},
    {0x1EFF, "y"},   {0x2C60, "L"},   {0x2C61, "l"},  {0x2C62, "L"},  {0x2C63, "P"},  {0x2C64, "R"},
    {0x2C65, "a"},   {0x2C66, "t"},   {0x2C67, "H"},  {0x2C68, "h"},  {0x2C69, "K"},  {0x2C6A, "k"},
    {0x2C6B, "Z"},   {0x2C6C, "z"},   {0x2C6E, "M"},  {0x2C71, "v"},  {0x2C72, "W"},  {0x2C73, "w"},
    {0x2C74, "v"},   {0x2C78, "e"},   {0x2C7A, "o"},  {0x2C7E, "S"},  {0x2C7F, "Z"},  {0xA730, "F"},
    {0xA731, "S"},   {0xA732, "AA"},  {0xA733, "aa"}, {0xA734, "AO"}, {0xA735, "ao"}, {0xA736, "AU"},
    {0xA737, "au"},  {0xA738, "AV"},  {0xA739, "av"}, {0xA73A, "AV"}, {0xA73B, "av"}, {0xA73C, "AY"},
    {0xA73D, "ay"},  {0xA740, "K"},   {0xA741, "k"},  {0xA742, "K"},  {0xA743, "k"},  {0xA744, "K"},
    {0xA745, "k"},   {0xA746, "L"},   {0xA747, "l"},  {0xA748, "L"},  {0xA749, "l"},  {0xA74A, "O"},
    {0xA74B, "o"},   {0xA74C, "O"},   {0xA74D, "o"},  {0xA74E, "OO"}, {0xA74F, "oo"}, {0xA750, "P"},
    {0xA751, "p"},   {0xA752, "P"},   {0xA753, "p"},  {0xA754, "P"},  {0xA755, "p"},  {0xA756, "Q"},
    {0xA757, "q"},   {0xA758, "Q"},   {0xA759, "q"},  {0xA75E, "V"},  {0xA75F, "v"},  {0xA760, "VY"},
    {0xA761, "vy"},  {0xA764, "TH"},  {0xA765, "th"}, {0xA766, "TH"}, {0xA767, "th"}, {0xA771, "d"},
    {0xA772, "l"},   {0xA773, "m"},   {0xA774, "n"},  {0xA775, "r"},  {0xA776, "R"},  {0xA777, "t"},
    {0xA779, "D"},   {0xA77A, "d"},   {0xA77B, "F"},  {0xA77C, "f"},  {0xA786, "T"},  {0xA787, "t"},
    {0xA790, "N"},   {0xA791, "n"},   {0xA792, "C"},  {0xA793, "c"},  {0xA7A0, "G"},  {0xA7A1, "g"},
    {0xA7A2, "K"},   {0xA7A3, "k"},   {0xA7A4, "N"},  {0xA7A5, "n"},  {0xA7A6, "R"},  {0xA7A7, "r"},
    {0xA7A8, "S"},   {0xA7A9, "s"},   {0xA7AA, "H"},  {0xFB00, "ff"}, {0xFB01, "fi"}, {0xFB02, "fl"},
    {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "st"}, {0xFB06, "st"}, {0xFF21, "A"},  {0xFF22, "B"},
    {0xFF23, "C"},   {0xFF24, "D"},   {0xFF25, "E"},  {0xFF26, "F"},  {0xFF27, "G"},  {0xFF28, "H"},
    {0xFF29, "I"},   {0xFF2A, "J"},   {0xFF2B, "K"},  {0xFF2C, "L"},  {0xFF2D, "M"},  {0xFF2E, "N"},
    {0xFF2F, "O"},   {0xFF30, "P"},   {0xFF31, "Q"},  {0xFF32, "R"},  {0xFF33, "S"},  {0xFF34, "T"},
    {0xFF35, "U"},   {0xFF36, "V"},   {0xFF37, "W"},  {0xFF38, "X"},  {0xFF39, "Y"},  {0xFF3A, "Z"},
    {0xFF41, "a"},   {0xFF42, "b"},   {0xFF43, "c"},  {0xFF44, "d"},  {0xFF45, "e"},  {0xFF46, "f"},
    {0xFF47, "g"},   {0xFF48, "h"},   {0xFF49, "i"},  {0xFF4A, "j"},  {0xFF4B, "k"},  {0xFF4C, "l"},
    {0xFF4D, "m"},   {0xFF4E, "n"},   {0xFF4F, "o"},  {0xFF50, "p"},  {0xFF51, "q"},  {0xFF52, "r"},
    {0xFF53, "s"},   {0xFF54, "t"},   {0xFF55, "u"},  {0xFF56, "v"},  {0xFF57, "w"},  {0xFF58, "x"},
    {0xFF59, "y"},   {0xFF5A, "z"}};

// Decides by Unicode script outside ASCII, so signs such as "×" (script Common) do not count as
// Latin. ASCII is answered without ICU; digits and punctuation give false, so a mark after them is
// kept.
bool is_latin(char32_t c) noexcept {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_LATIN && U_SUCCESS(status);
}

// The mask takes in the three mark categories: nonspacing, spacing and enclosing.
bool is_mark(char32_t c) noexcept {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// Needs a valid code point, as the macro checks nothing. Callers pass what U8_NEXT accepted or
// what ICU's decomposition returned. U8_MAX_LENGTH is enough for any code point.
void append_utf8(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
  out.append(bytes, static_cast<std::size_t>(n));
}

// A letter of the decomposition: its spelling, or itself.
void append_letter(std::string& out, char32_t c) {
  // An empty result means that the table has no row for c, so no row may have an empty spelling:
  // its letter would be copied unchanged.
  if (const std::string_view ascii = latin_letter_spelling(c); !ascii.empty()) {
    out += ascii;
  } else {
    append_utf8(out, c);
  }
}

// Appends the folded form of the Latin letter c, before lower case.
void append_latin(std::string& out, char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  // The instance is a singleton owned by ICU and must not be deleted.
  const ::icu::Normalizer2* nfd = ::icu::Normalizer2::getNFDInstance(status);
  ::icu::UnicodeString parts;
  // getDecomposition returns false for a letter that has no decomposition, so "ß" and "ø" take
  // this branch and get their table spelling. An ICU failure ends here too: the letter is then
  // spelled or copied, not lost.
  if (U_FAILURE(status) || nfd == nullptr || !nfd->getDecomposition(static_cast<UChar32>(c), parts)) {
    append_letter(out, c);
    return;
  }
  // "É" gives U+0045 and U+0301: the E is appended, the mark dropped. "Ǿ" gives U+00D8 and U+0301,
  // and the U+00D8 still needs the table to become "O", which is why the parts go through
  // append_letter.
  for (int32_t i = 0; i < parts.length();) {
    const UChar32 part = parts.char32At(i);
    // The parts are UTF-16, where a code point above U+FFFF takes two units; a step of one would
    // land inside the pair.
    i += U16_LENGTH(part);
    if (!is_mark(static_cast<char32_t>(part))) append_letter(out, static_cast<char32_t>(part));
  }
}

}  // namespace

// Binary search, so the table must stay sorted by code point without duplicates; a row out of
// order could be missed. The view points at a string literal and stays valid for the life of the
// program.
std::string_view latin_letter_spelling(char32_t c) noexcept {
  const auto* end = std::end(spellings);
  const auto* at = std::lower_bound(std::begin(spellings), end, c,
                                    [](const Spelling& s, char32_t v) { return s.letter < v; });
  // lower_bound gives the first row not below c, which need not be c itself: U+00C7 lands on the
  // row of U+00D0 and must yield an empty view.
  return at != end && at->letter == c ? std::string_view(at->ascii) : std::string_view();
}

// Works in one pass over the input. For "Straße" the ASCII letters are copied, "ß" becomes "ss",
// and the result is lower-cased to "strasse".
std::string fold(std::string_view utf8) {
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return to_lower(utf8);
  // ICU's macros index with int32_t; the bound keeps the cast of the size below in range. Longer
  // text is handed to to_lower without folding.
  if (utf8.size() > 0x3fffffff) return to_lower(utf8);
  std::string out;
  out.reserve(utf8.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  bool after_latin = false;  // a mark here belongs to a Latin letter
  for (int32_t i = 0; i < length;) {
    // U8_NEXT moves i past the sequence it reads; start keeps its beginning, so that the original
    // bytes can be copied.
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // A negative value reports an ill-formed sequence. Its bytes are copied, and a mark after them
    // has no Latin letter to belong to, so it is kept.
    if (c < 0) {
      out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      after_latin = false;
      continue;
    }
    const auto cp = static_cast<char32_t>(c);
    // Handled before the mark and script lookups: ASCII holds no marks, and its letters need no
    // spelling, only the flag for a mark that may follow.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      after_latin = is_latin(cp);
      continue;
    }
    // The flag is left as it was, so a run of marks shares one fate: "e" with U+0302 and U+0301
    // loses both, while Cyrillic "и" with U+0306 keeps its mark. A mark at the start of the text
    // is kept as well.
    if (is_mark(cp)) {
      if (!after_latin)
        out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
      continue;
    }
    // Set from the original character, not from what is appended, so a mark after "ø" is dropped
    // just like one after "o".
    after_latin = is_latin(cp);
    if (after_latin) {
      append_latin(out, cp);
    } else {
      out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  // Lower-casing comes last because the table and the decompositions yield capitals: "Ø" becomes
  // "O" above and "o" only here.
  return to_lower(out);
}

}  // namespace kal::platform::icu
