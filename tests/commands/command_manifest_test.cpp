// The program's command rows against the manifest of every command the user
// interface may call (tests/commands/command_manifest.tsv).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/handler/program_table.hpp"

namespace handler = kal::commands::handler;

namespace {

struct ManifestKey {
  std::string key;
  char mark;  // '!' required, '?' optional, 0 left to the command's owner
};

// One manifest line after its name: the mode word, the JSON keys in declaration order, and the
// shell objects the command takes. Keys are a vector because their order is compared; objects are
// a set because theirs is not.
struct ManifestRow {
  std::string mode;
  std::vector<ManifestKey> keys;
  std::set<std::string> receives;
};

// Follows std::getline: an empty part between separators is kept, one after the last separator is
// dropped, and empty text gives no parts. So "a,,b" gives three parts and "a,b," gives two.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, sep);) parts.push_back(part);
  return parts;
}

// Appends the name of every accepted line to names, repeats included, while the returned map keeps
// the first row of a repeated name. Comparing the two sizes is what exposes a duplicate.
std::map<std::string, ManifestRow> load_manifest(std::vector<std::string>& names) {
  std::ifstream in(KAL_COMMAND_MANIFEST);
  EXPECT_TRUE(in) << KAL_COMMAND_MANIFEST;
  std::map<std::string, ManifestRow> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    auto cols = split(line, '\t');
    EXPECT_EQ(cols.size(), 5u) << line;
    // The expectation above records the bad line without stopping, so this skip is what keeps the
    // indexing below in range.
    if (cols.size() != 5) continue;
    ManifestRow row{cols[1], {}, {}};
    if (cols[2] != "-") {
      for (auto& key : split(cols[2], ',')) {
        char mark = 0;
        // A trailing mark is cut off the key: "path!" becomes key "path" with mark '!', while a
        // bare "path" keeps mark 0 and its kind goes unchecked.
        if (!key.empty() && (key.back() == '!' || key.back() == '?')) {
          mark = key.back();
          key.pop_back();
        }
        row.keys.push_back({key, mark});
      }
    }
    if (cols[3] != "-")
      for (auto& object : split(cols[3], ',')) row.receives.insert(object);
    names.push_back(cols[0]);
    rows.emplace(cols[0], std::move(row));
  }
  return rows;
}

}  // namespace

TEST(CommandManifest, ListsEveryCommandOnce) {
  std::vector<std::string> names;
  auto manifest = load_manifest(names);
  EXPECT_EQ(names.size(), 288u);
  EXPECT_EQ(manifest.size(), names.size()) << "a name is listed twice";
  int async = 0, sync = 0, no_input = 0, state = 0, app = 0, window = 0;
  for (const auto& [name, row] : manifest) {
    EXPECT_TRUE(row.mode == "async" || row.mode == "sync") << name;
    (row.mode == "async" ? async : sync)++;
    // Counts commands with neither keys nor shell objects; one that takes just the state is not
    // among them.
    if (row.keys.empty() && row.receives.empty()) ++no_input;
    state += row.receives.count("state");
    app += row.receives.count("app");
    window += row.receives.count("window");
    for (const auto& object : row.receives)
      EXPECT_TRUE(object == "state" || object == "app" || object == "window") << name << " " << object;
    EXPECT_GE(name.size(), 4u) << name;
    EXPECT_LE(name.size(), 32u) << name;
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9'); })) << name;
  }
  EXPECT_EQ(async, 241);
  EXPECT_EQ(sync, 47);
  EXPECT_EQ(no_input, 25);
  EXPECT_EQ(state, 209);
  EXPECT_EQ(app, 26);
  EXPECT_EQ(window, 1);
}

TEST(CommandManifest, ProgramRowsMatchTheManifest) {
  std::vector<std::string> names;
  const auto manifest = load_manifest(names);
  const auto& table = handler::program_table();

  std::set<std::string> seen;
  int async = 0, sync = 0, manifest_async = 0, manifest_sync = 0;
  for (const handler::Command* row : table.rows()) {
    const std::string name(row->name);
    // Insertion fails on a second row of the same name, and the lookup below must return this very
    // row, not an equal copy.
    EXPECT_TRUE(seen.insert(name).second) << name << " is declared twice";
    EXPECT_EQ(table.find(name), row) << name;
    auto it = manifest.find(name);
    if (it == manifest.end()) {
      ADD_FAILURE() << name << " is not in the manifest";
      // A row without a manifest entry is left out of both pairs of counters, so they stay
      // comparable.
      continue;
    }
    const ManifestRow& expected = it->second;
    const char* mode = row->mode == handler::Mode::async ? "async" : "sync";
    EXPECT_EQ(mode, expected.mode) << name;
    (row->mode == handler::Mode::async ? async : sync)++;
    (expected.mode == "async" ? manifest_async : manifest_sync)++;

    std::vector<std::string> keys;
    std::set<std::string> receives;
    std::map<std::string, handler::ParamKind> kinds;
    for (const auto& param : row->params) {
      switch (param.kind) {
        case handler::ParamKind::required:
        case handler::ParamKind::optional:
          keys.emplace_back(param.key);
          kinds[std::string(param.key)] = param.kind;
          break;
        case handler::ParamKind::state: EXPECT_TRUE(receives.insert("state").second) << name; break;
        case handler::ParamKind::app: EXPECT_TRUE(receives.insert("app").second) << name; break;
        case handler::ParamKind::window: EXPECT_TRUE(receives.insert("window").second) << name; break;
      }
    }
    std::vector<std::string> expected_keys;
    for (const auto& key : expected.keys) {
      expected_keys.push_back(key.key);
      if (key.mark == '!') {
        // Indexing adds a zero-valued kind for a key the row lacks; the ordered comparison of keys
        // further down is what reports that absence.
        EXPECT_EQ(kinds[key.key], handler::ParamKind::required) << name << " " << key.key;
      }
      if (key.mark == '?') {
        EXPECT_EQ(kinds[key.key], handler::ParamKind::optional) << name << " " << key.key;
      }
    }
    EXPECT_EQ(keys, expected_keys) << name;
    EXPECT_EQ(receives, expected.receives) << name;
  }
  EXPECT_EQ(async, manifest_async);
  EXPECT_EQ(sync, manifest_sync);
  // The fixed totals apply once the table has as many distinct names as the manifest; a smaller
  // table is still checked row by row above.
  if (seen.size() == manifest.size()) {
    EXPECT_EQ(async, 241);
    EXPECT_EQ(sync, 47);
  }
}

TEST(CommandManifest, NamesOutsideTheTableAreNotFound) {
  const auto& table = handler::program_table();
  // Near misses of get_setting among others: the lookup must not fold case, trim a trailing space
  // or accept a prefix.
  for (const char* name : {"play_files", "", "Get_setting", "get_setting ", "get_settin"})
    EXPECT_EQ(table.find(name), nullptr) << name;
}
