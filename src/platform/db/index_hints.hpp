#pragma once
// Indexes taken away for a while (a first import builds them once at its
// end): a statement that names one of them in an INDEXED BY clause is
// prepared without that clause meanwhile, so it still answers, by a plan the
// planner picks. Process-wide; any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kal::platform::db {

// Marks `names` as absent (before they are dropped).
void mark_indexes_absent(std::span<const std::string> names);
// Marks `name` as present again (once it is rebuilt).
void mark_index_present(std::string_view name);

// Changes with each mark: a statement prepared from a text with an INDEXED BY
// clause is prepared again when it differs from the one it was prepared under.
std::uint64_t index_hints_generation() noexcept;

// Whether `sql` holds an INDEXED BY clause at all.
bool names_index_hint(std::string_view sql) noexcept;

// `sql` without its INDEXED BY clauses that name an absent index; none when
// it names none (the common case costs one atomic load).
std::optional<std::string> without_absent_index_hints(std::string_view sql);

}  // namespace kal::platform::db
