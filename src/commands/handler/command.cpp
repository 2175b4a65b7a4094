/*
 * Keeps two lists of pointers to the same rows, one in family order and one sorted by name for
 * binary search. The rows stay with their families and must outlive the table.
 */
#include "commands/handler/command.hpp"

#include <algorithm>

namespace kal::commands::handler {

CommandTable::CommandTable(std::initializer_list<std::span<const Command>> families) {
  for (auto family : families)
    for (const Command& row : family) rows_.push_back(&row);
  sorted_ = rows_;
  // Stability matters for duplicates: the search finds the row of the earliest family.
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const Command* a, const Command* b) { return a->name < b->name; });
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                             [](const Command* row, std::string_view n) { return row->name < n; });
  if (it == sorted_.end() || (*it)->name != name) return nullptr;
  return *it;
}

}  // namespace kal::commands::handler
