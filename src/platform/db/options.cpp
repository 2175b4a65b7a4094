#include "platform/db/options.hpp"

#include <algorithm>

namespace kal::platform::db {

DbResult<ConnectOptions> ConnectOptions::from_url(std::string_view url) {
  constexpr std::string_view scheme = "sqlite:";
  if (!url.starts_with(scheme)) {
    return fail(DbError::configuration("database URL must begin with \"sqlite:\": " + std::string(url)));
  }
  std::string_view rest = url.substr(scheme.size());
  if (rest.starts_with("//")) rest.remove_prefix(2);

  ConnectOptions options;
  const auto query_at = rest.find('?');
  options.filename = std::string(rest.substr(0, query_at));
  if (options.filename.empty() || options.filename == ":memory:") {
    // A later mode parameter can replace Memory, but the filename set here still makes in_memory()
    // answer true.
    options.filename = ":memory:";
    options.mode = OpenMode::Memory;
  }
  if (query_at == std::string_view::npos) return options;

  std::string_view query = rest.substr(query_at + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // The pair is cut off the query before it is looked at, so the `continue` for an empty pair,
    // as in "a&&b", still moves forward.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    auto bad_value = [&] {
      return fail(DbError::configuration("unknown value \"" + std::string(value) + "\" for \"" +
                                         std::string(key) + "\" in the database URL"));
    };
    if (key == "mode") {
      if (value == "ro") {
        options.mode = OpenMode::ReadOnly;
      } else if (value == "rw") {
        options.mode = OpenMode::ReadWrite;
      } else if (value == "rwc") {
        options.mode = OpenMode::ReadWriteCreate;
      } else if (value == "memory") {
        options.mode = OpenMode::Memory;
      } else {
        return bad_value();
      }
    } else if (key == "cache") {
      if (value == "shared") {
        options.shared_cache = true;
      } else if (value == "private") {
        options.shared_cache = false;
      } else {
        return bad_value();
      }
    } else if (key == "immutable") {
      if (value == "true" || value == "1") {
        options.immutable = true;
      } else if (value == "false" || value == "0") {
        options.immutable = false;
      } else {
        return bad_value();
      }
    } else if (key == "vfs") {
      options.vfs = std::string(value);
    } else {
      return fail(
          DbError::configuration("unknown query parameter \"" + std::string(key) + "\" in the database URL"));
    }
  }
  return options;
}

ConnectOptions& ConnectOptions::pragma(std::string_view name, std::string_view value) {
  auto same = [&](const auto& p) { return p.first == name; };
  // An existing entry keeps its position, because the order of this list is the order of
  // execution.
  if (auto it = std::find_if(pragmas.begin(), pragmas.end(), same); it != pragmas.end()) {
    it->second = std::string(value);
  } else if (name == "journal_mode") {
    pragmas.insert(pragmas.begin(), {std::string(name), std::string(value)});
  } else {
    pragmas.emplace_back(std::string(name), std::string(value));
  }
  return *this;
}

}  // namespace kal::platform::db
