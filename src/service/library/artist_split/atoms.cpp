/*
 * Cuts artist credits at ambiguous separators and builds the ways of putting the pieces together
 * again. The pieces keep the text that stood between them, the groupings are plain index ranges
 * over n pieces, and applying a grouping to the pieces gives back names with the credit's own
 * separators. The functions share no state.
 */
#include "service/library/artist_split/atoms.hpp"

#include <algorithm>
#include <cstdint>

#include "platform/text/utf8.hpp"

namespace kal::service::library::artist_split {

namespace {

using platform::text::trim;

// Bytes outside A-Z, those of multi-byte characters included, pass unchanged whatever the locale.
char ascii_lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of the longest separator starting at `pos`, or 0. The separators are
// ASCII, so a byte-wise scan never matches inside a multi-byte character.
std::size_t separator_at(std::string_view text, std::size_t pos) noexcept {
  std::size_t best = 0;
  for (const std::string_view sep : SEPARATORS) {
    // `pos` must not exceed the text's size, or the subtraction wraps round.
    if (sep.size() <= best || text.size() - pos < sep.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < sep.size() && same; ++k) same = ascii_lower(text[pos + k]) == sep[k];
    if (same) best = sep.size();
  }
  return best;
}

}  // namespace

Atoms atoms(std::string_view credit) {
  Atoms out;
  std::size_t last = 0;
  std::size_t pos = 0;
  while (pos < credit.size()) {
    const std::size_t len = separator_at(credit, pos);
    // In "A,,B" the second comma sits right where the next atom starts, so it stays in the text:
    // the atoms are "A" and ",B".
    if (len > 0 && pos > last) {
      out.atoms.emplace_back(trim(credit.substr(last, pos - last)));
      out.separators.emplace_back(credit.substr(pos, len));
      last = pos + len;
      pos = last;
    } else {
      ++pos;
    }
  }
  // The tail is added even when empty: "A, " gives "A" and "", which the check below turns back
  // into the single atom "A,".
  out.atoms.emplace_back(trim(credit.substr(last)));
  const bool any_empty =
      std::any_of(out.atoms.begin(), out.atoms.end(), [](const std::string& a) { return a.empty(); });
  if (any_empty && out.atoms.size() > 1) {
    out.atoms.assign(1, std::string(trim(credit)));
    out.separators.clear();
  }
  return out;
}

bool doubtful(std::string_view name) {
  return atoms(name).atoms.size() >= 2;
}

std::vector<Composition> compositions(std::size_t n) {
  std::vector<Composition> out;
  if (n < 2 || n > 32) return out;
  // One bit per gap between atoms, a set bit being a cut. For n = 3, mask 1 gives 0|1-2, mask 2
  // gives 0-1|2 and mask 3 gives 0|1|2; mask 0, with no cut, is skipped.
  const std::uint64_t end = std::uint64_t{1} << (n - 1);
  out.reserve(static_cast<std::size_t>(end - 1));
  for (std::uint64_t mask = 1; mask < end; ++mask) {
    Composition groups;
    std::size_t first = 0;
    for (std::size_t k = 0; k + 1 < n; ++k) {
      if ((mask >> k) & 1u) {
        groups.emplace_back(first, k);
        first = k + 1;
      }
    }
    groups.emplace_back(first, n - 1);
    out.push_back(std::move(groups));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Composition& a, const Composition& b) { return a.size() < b.size(); });
  return out;
}

std::vector<std::string> group_names(const Composition& composition, const std::vector<std::string>& parts,
                                     const std::vector<std::string>& separators) {
  std::vector<std::string> out;
  out.reserve(composition.size());
  for (const auto& [first, last] : composition) {
    std::string text = parts[first];
    for (std::size_t i = first; i < last; ++i) {
      text += separators[i];
      text += parts[i + 1];
    }
    out.emplace_back(trim(text));
  }
  return out;
}

}  // namespace kal::service::library::artist_split
