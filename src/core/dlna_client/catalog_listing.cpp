/*
 * Walks a server's folder tree with an explicit stack instead of recursion, reading each container
 * page by page. Every page yields child containers, which are pushed for later, and items, which
 * become songs at once. Two sets carry the walk: visited holds the ids of containers browsed, seen
 * the keys of songs already taken.
 */
#include <set>

#include "core/dlna_client/catalog.hpp"
#include "core/dlna_client/server.hpp"
#include "helper/xml/xml.hpp"

namespace kal::core::dlna_client::catalog {
namespace {

namespace xml = helper::xml;

constexpr std::uint32_t page_size = 200;

struct Pending {
  std::string id;
  std::string path;
  std::uint32_t depth = 0;
};

// What makes two items of a server one song: a view that lists an item of
// another names it by refID; else the file it plays.
std::string seen_key(std::string_view start_tag, std::string_view content, const RemoteSong& song,
                     std::string_view location) {
  // The one-letter prefix keeps the kinds of key apart, so a refID can never equal a URL or an id.
  if (auto ref = xml::attr(start_tag, "refID"); ref && !ref->empty()) return "r" + *ref;
  if (auto res = pick_res(content)) return "u" + client::rebase(location, res->url);
  return "i" + song.id;
}

}  // namespace

Result<std::vector<RemoteSong>> all_songs(const client::Server& server, std::string_view folder,
                                          const Progress& progress) {
  std::string root_path;
  // A failure here only leaves the root name empty; song paths then begin with a slash.
  if (auto named = server.folder(folder)) root_path = std::move(named->name);

  std::vector<Pending> stack{{std::string(folder), std::move(root_path), 0}};
  std::set<std::string, std::less<>> visited, seen;
  std::vector<RemoteSong> songs;
  while (!stack.empty()) {
    Pending current = std::move(stack.back());
    stack.pop_back();
    // Checked when popped, since a container can be pushed from several places before its first
    // visit; this also ends cycles. One skipped for its depth is not marked, so a shorter route
    // can still reach it.
    if (current.depth > max_depth || visited.contains(current.id)) continue;
    if (visited.size() >= max_containers) return fail("liste du serveur trop longue");
    visited.insert(current.id);

    std::uint32_t start = 0;
    while (true) {
      auto page = server.browse(current.id, true, start, page_size);
      if (!page) return fail(std::move(page.error()));
      auto children = parse_folders(page->didl);
      // Pushed in reverse so that the page's first child is popped first: A, B, C go on as C, B,
      // A.
      for (auto it = children.rbegin(); it != children.rend(); ++it)
        stack.push_back({std::move(it->id), current.path + "/" + it->title, current.depth + 1});
      if (stack.size() > max_containers) return fail("liste du serveur trop longue");
      for (const xml::Element& item : xml::tagged(page->didl, "item")) {
        auto song = parse_item(item.start_tag, item.inner, current.path, current.id);
        if (!song) continue;
        if (!seen.insert(seen_key(item.start_tag, item.inner, *song, server.location)).second) continue;
        if (song->cover_art) song->cover_art = client::rebase(server.location, *song->cover_art);
        songs.push_back(std::move(*song));
        if (songs.size() > max_songs) return fail("liste du serveur trop longue");
      }
      start += page->returned;
      // With a total of 450 the walk stops once start reaches 450. A total of 0 wraps to the
      // largest unsigned value, so paging then goes on until an empty page.
      if (page->returned == 0 || page->total - 1 < start) break;
    }
    if (progress) progress(songs.size());
  }
  return songs;
}

}  // namespace kal::core::dlna_client::catalog
