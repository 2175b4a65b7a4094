/*
 * Keeps a process-wide list of absent index names and cuts the INDEXED BY clauses naming them out
 * of SQL texts. A mutex guards the list; an atomic copy of its size spares the lock while the list
 * is empty, and an atomic generation tells Connection::prepare that a cached statement was
 * prepared under another list.
 */
#include "platform/db/index_hints.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <vector>

namespace kal::platform::db {
namespace {

std::mutex mutex;
std::vector<std::string> absent;  // under mutex
std::atomic<std::size_t> absent_count{0};
std::atomic<std::uint64_t> generation{0};
// Matched literally: upper case, with one blank on each side and between the words.
constexpr std::string_view clause = " INDEXED BY ";

bool identifier_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

}  // namespace

void mark_indexes_absent(std::span<const std::string> names) {
  std::lock_guard lock(mutex);
  for (const auto& name : names)
    if (std::find(absent.begin(), absent.end(), name) == absent.end()) absent.push_back(name);
  absent_count.store(absent.size(), std::memory_order_release);
  // Raised after the list has changed. Connection::prepare reads the generation before it rewrites
  // a text, so a mark falling in between leaves the older number on the entry, and the statement
  // is prepared again.
  generation.fetch_add(1, std::memory_order_acq_rel);
}

void mark_index_present(std::string_view name) {
  std::lock_guard lock(mutex);
  std::erase(absent, name);
  absent_count.store(absent.size(), std::memory_order_release);
  generation.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t index_hints_generation() noexcept {
  return generation.load(std::memory_order_acquire);
}

bool names_index_hint(std::string_view sql) noexcept {
  return sql.find(clause) != std::string_view::npos;
}

std::optional<std::string> without_absent_index_hints(std::string_view sql) {
  if (absent_count.load(std::memory_order_acquire) == 0) return std::nullopt;
  if (sql.find(clause) == std::string_view::npos) return std::nullopt;
  std::lock_guard lock(mutex);
  std::string out;
  // End of the last clause cut, 0 while none was. "FROM t INDEXED BY i WHERE x" is copied as "FROM
  // t" and then " WHERE x".
  std::size_t copied = 0;
  for (std::size_t at = sql.find(clause); at != std::string_view::npos; at = sql.find(clause, at + 1)) {
    const std::size_t name_at = at + clause.size();
    std::size_t end = name_at;
    while (end < sql.size() && identifier_char(sql[end])) ++end;
    const std::string_view name = sql.substr(name_at, end - name_at);
    if (std::find(absent.begin(), absent.end(), name) == absent.end()) continue;
    out.append(sql.substr(copied, at - copied));
    copied = end;
  }
  if (copied == 0) return std::nullopt;
  out.append(sql.substr(copied));
  return out;
}

}  // namespace kal::platform::db
