#pragma once
// Files the program moved on disk (renames, restructures, their undo, the
// recovery of an interrupted run, renamed files followed by a scan, a moved
// library root), told to whoever holds paths outside the database: the page's
// queue and player, the announced next track. The database is repointed
// before anything is told.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kal::helper::event::moved_paths {

using PathPairs = std::vector<std::pair<std::string, std::string>>;

struct Moves {
  PathPairs files;    // one file's old path and new path
  PathPairs folders;  // every path below the old folder now lies below the new one

  bool empty() const { return files.empty() && folders.empty(); }
  // Where `path` is now: the last file pair that names it, else the first
  // folder pair it lies below (old folder replaced); none when it did not move.
  std::optional<std::string> map(std::string_view path) const;
};

using Listener = std::function<void(const Moves&)>;

// Installed once at start (and by tests); replaces the one before. Any thread.
void set_listener(Listener listener);

// Hands `moves` to the listener unless they are empty; a throwing listener is
// ignored. Any thread; the listener runs on the caller's.
void tell(const Moves& moves);
inline void tell_files(PathPairs files) { tell(Moves{std::move(files), {}}); }

}  // namespace kal::helper::event::moved_paths
