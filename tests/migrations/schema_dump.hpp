#pragma once
// A line-per-fact description of a database schema, read from SQLite's own
// pragmas: tables with their columns, foreign keys, CHECK constraints and
// indexes, then the triggers with their SQL. Two databases have the same
// schema when their descriptions are equal.
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/executor.hpp"
#include "platform/db/query.hpp"
#include "platform/db/row.hpp"

namespace kal::test {

namespace schema_detail {

namespace db = platform::db;

// An empty `bound` means that the statement has no parameter, so an empty string cannot be bound
// through this helper. The rows are collected before it returns, so the caller can run further
// queries while it walks the list.
inline std::vector<std::string> texts(db::Executor ex, std::string_view sql, std::string_view bound = {}) {
  db::Query q(sql);
  if (!bound.empty()) q.bind(bound);
  return q.fetch_all<std::string>(ex).value();
}

// Changes ASCII letters only and keeps the length, so an offset found in the upper-case copy is
// also valid in the original text. table_lines relies on this.
inline std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The parenthesised text that starts at `open` (an opening parenthesis).
inline std::string balanced(const std::string& sql, std::size_t open) {
  // For "(a IN (1, 2))" the depth goes 1, 2, 1, 0, and the text is cut at the parenthesis that
  // brings it back to 0, not at the first closing one.
  int depth = 0;
  for (std::size_t i = open; i < sql.size(); ++i) {
    if (sql[i] == '(') ++depth;
    if (sql[i] == ')' && --depth == 0) return sql.substr(open, i - open + 1);
  }
  // Reached when the opening parenthesis has no partner: the rest of the text is returned.
  return sql.substr(open);
}

// Appends the header, columns, foreign keys, checks and indexes of one table, in that fixed order.
// Columns keep their declared order, so moving a column changes the description.
inline void table_lines(db::Executor ex, const std::string& table, std::vector<std::string>& out) {
  const std::string sql = db::Query("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?")
                              .bind(table)
                              .fetch_one<std::string>(ex)
                              .value();
  // Used for searching only. Text that goes into a line is taken from `sql`, which keeps the case
  // of names and literals.
  const std::string up = upper(sql);
  out.push_back("table " + table + (up.find("AUTOINCREMENT") != std::string::npos ? " autoincrement" : ""));

  // table_xinfo also returns generated and hidden columns, which table_info leaves out. "notnull"
  // is quoted because it is an SQL keyword.
  db::Query("SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?) ORDER BY cid")
      .bind(table)
      .for_each(ex,
                [&](const db::Row& row) -> db::DbResult<db::Step> {
                  std::string name, type;
                  bool notnull = false;
                  // Tells a column without a default from one with an empty or NULL default:
                  // SQLite returns the default as SQL text, such as '' with its quotes.
                  std::optional<std::string> dflt;
                  std::int64_t pk = 0, hidden = 0;
                  db::RowReader r(row);
                  r("name", name)("type", type)("notnull", notnull)("dflt_value", dflt)("pk", pk)("hidden",
                                                                                                  hidden);
                  if (!r) return db::fail(r.error());
                  std::string line = "  column " + name + " " + (type.empty() ? "(none)" : type);
                  // The position within the primary key, counted from 1, with 0 for other columns.
                  // A key over two columns gives pk1 and pk2, so their order is compared too.
                  if (pk != 0) line += " pk" + std::to_string(pk);
                  if (notnull) line += " not-null";
                  if (dflt) line += " default " + *dflt;
                  if (hidden != 0) line += " hidden" + std::to_string(hidden);
                  out.push_back(std::move(line));
                  return db::Step::Next;
                })
      .value();

  // One line per key; the columns of a composite key joined.
  db::Query(
      "SELECT id, group_concat(\"from\", ', ') AS cols, \"table\" AS parent, group_concat(coalesce(\"to\", "
      "'?'), ', ') "
      "AS refs, on_update, on_delete, \"match\" FROM (SELECT * FROM pragma_foreign_key_list(?) ORDER BY id, "
      "seq) "
      "GROUP BY id ORDER BY parent, cols")
      .bind(table)
      .for_each(ex,
                [&](const db::Row& row) -> db::DbResult<db::Step> {
                  // The key's id is not read, since it follows the order of declaration; sorting
                  // by parent and columns replaces it. The inner ORDER BY seq keeps the columns of
                  // a composite key paired with those they refer to. A "?" stands where the key
                  // names only the parent table.
                  std::string cols, parent, refs, on_update, on_delete, match;
                  db::RowReader r(row);
                  r("cols", cols)("parent", parent)("refs", refs)("on_update", on_update)(
                      "on_delete", on_delete)("match", match);
                  if (!r) return db::fail(r.error());
                  out.push_back("  foreign-key (" + cols + ") -> " + parent + "(" + refs + ") on-update " +
                                on_update + " on-delete " + on_delete +
                                (match == "NONE" ? "" : " match " + match));
                  return db::Step::Next;
                })
      .value();

  // CHECK as a word, followed by its parenthesised expression.
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t at = up.find("CHECK"); at != std::string::npos; at = up.find("CHECK", at + 5)) {
    // Skips the word inside a longer name: in artist_check_runs the neighbours are underscores, so
    // it is no constraint.
    if ((at > 0 && word_char(up[at - 1])) || (at + 5 < up.size() && word_char(up[at + 5]))) continue;
    std::size_t open = at + 5;
    while (open < sql.size() && std::isspace(static_cast<unsigned char>(sql[open]))) ++open;
    if (open < sql.size() && sql[open] == '(') out.push_back("  check " + balanced(sql, open));
  }

  db::Query("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?) ORDER BY name")
      .bind(table)
      .for_each(
          ex,
          [&](const db::Row& row) -> db::DbResult<db::Step> {
            std::string name, origin;
            bool unique = false, partial = false;
            db::RowReader r(row);
            r("name", name)("unique", unique)("origin", origin)("partial", partial);
            if (!r) return db::fail(r.error());
            std::string cols;
            // key = 1 drops the extra columns, such as the rowid, that SQLite stores at the end of
            // an index entry.
            db::Query("SELECT name, \"desc\", coll FROM pragma_index_xinfo(?) WHERE key = 1 ORDER BY seqno")
                .bind(name)
                .for_each(ex,
                          [&](const db::Row& col) -> db::DbResult<db::Step> {
                            // The name is NULL when the index entry is an expression and not a
                            // column.
                            std::optional<std::string> cname;
                            bool desc = false;
                            std::string coll;
                            db::RowReader c(col);
                            c("name", cname)("desc", desc)("coll", coll);
                            if (!c) return db::fail(c.error());
                            if (!cols.empty()) cols += ", ";
                            cols += cname.value_or("<expression>");
                            if (desc) cols += " DESC";
                            if (coll != "BINARY") cols += " COLLATE " + coll;
                            return db::Step::Next;
                          })
                .value();
            // The origin decides first, because the indexes behind a primary key or a UNIQUE
            // constraint are unique as well. The flag only separates the indexes made by CREATE
            // INDEX.
            const char* kind = origin == "pk"  ? "primary-key"
                               : origin == "u" ? "unique-constraint"
                               : unique        ? "unique-index"
                                               : "index";
            std::string line = std::string("  ") + kind + " " + name + " (" + cols + ")";
            if (partial) {
              const std::string isql =
                  db::Query("SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?")
                      .bind(name)
                      .fetch_one<std::string>(ex)
                      .value();
              // The offset comes from the upper-case copy and is used on the original; 7 is the
              // length of " WHERE " with both spaces. "... ON t (a) WHERE b = 1" gives "b = 1".
              const std::size_t where = upper(isql).rfind(" WHERE ");
              line += " where " + (where == std::string::npos ? std::string("?") : isql.substr(where + 7));
            }
            out.push_back(std::move(line));
            return db::Step::Next;
          })
      .value();
}

}  // namespace schema_detail

// Tables in name order (SQLite's own sqlite_* tables left out), then
// triggers in name order with their SQL, each line prefixed by "  | ".
// Views are listed by name. Throws on a database error.
inline std::vector<std::string> describe_schema(platform::db::Executor ex) {
  using namespace schema_detail;
  std::vector<std::string> out;
  // The escaped underscore matches only itself. Unescaped, LIKE would take it for any character
  // and could leave out an ordinary table.
  for (const std::string& table : texts(ex,
                                        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT "
                                        "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"))
    table_lines(ex, table, out);
  for (const std::string& view :
       texts(ex, "SELECT name FROM sqlite_schema WHERE type = 'view' ORDER BY name"))
    out.push_back("view " + view);
  platform::db::Query("SELECT name, tbl_name, sql FROM sqlite_schema WHERE type = 'trigger' ORDER BY name")
      .for_each(ex,
                [&](const platform::db::Row& row) -> platform::db::DbResult<platform::db::Step> {
                  std::string name, table, sql;
                  platform::db::RowReader r(row);
                  r("name", name)("tbl_name", table)("sql", sql);
                  if (!r) return platform::db::fail(r.error());
                  out.push_back("trigger " + name + " on " + table);
                  std::size_t start = 0;
                  while (start <= sql.size()) {
                    const std::size_t end = sql.find('\n', start);
                    out.push_back("  | " + sql.substr(start, end == std::string::npos ? std::string::npos
                                                                                      : end - start));
                    // Must come before the next step: npos + 1 wraps to 0 and the loop would start
                    // again from the first line.
                    if (end == std::string::npos) break;
                    start = end + 1;
                  }
                  return platform::db::Step::Next;
                })
      .value();
  return out;
}

}  // namespace kal::test
