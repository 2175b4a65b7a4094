/*
 * Answers ContentDirectory Browse requests from the library. handle_browse picks by flag: children
 * lists what a container holds, metadata describes the one object asked for. Both parse the object
 * id first; an id that does not parse may still name a track, which find_item looks up in its
 * album or folder. Rows come from the LibraryProvider, go into a DidlBuilder and leave through
 * finish, which adds the counts. Ids are paths such as 0/lib/1/albums/7, so the formats written
 * here must match what parse_object_id reads.
 */
#include "core/dlna_server/content_directory/browse.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "core/dlna_server/content_directory/object_id.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::dlna_server {
namespace {

// Views of string literals, so they stay valid for the whole run and can be returned freely.
struct Titles {
  std::string_view artists, albums, folders;
};

// The language code is matched exactly, in lower case and without a region; anything else gets the
// English titles.
Titles titles_for(std::string_view language) {
  if (language == "fr") return {"Artistes", "Albums", "Dossiers"};
  if (language == "es") return {"Artistas", "\xc3\x81lbumes", "Carpetas"};
  if (language == "de") return {"K\xc3\xbcnstler", "Alben", "Ordner"};
  if (language == "it") return {"Artisti", "Album", "Cartelle"};
  return {"Artists", "Albums", "Folders"};
}

// [begin, end) of the page of a list of n entries.
std::pair<std::size_t, std::size_t> page_of(std::size_t n, const BrowseRequest& r) {
  // A start at or past the end gives an empty page, not an error, and keeps the subtraction below
  // from wrapping.
  if (r.starting_index >= n) return {n, n};
  const std::size_t begin = r.starting_index;
  const std::size_t left = n - begin;
  // A requested count of 0 means all the rest. With n = 250, start 200 and count 200, left is 50
  // and the page is [200, 250). Limiting the count to what is left also keeps begin + count from
  // running past n.
  const std::size_t count = r.requested_count == 0 ? left : std::min<std::size_t>(left, r.requested_count);
  return {begin, begin + count};
}

// Saturates instead of wrapping, so a huge count never shows up as a small one.
std::uint32_t u32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

// Consumes the builder. returned is the number of entries in this document, matches the number in
// the whole list, which a client compares to know whether to ask for more.
BrowseResult finish(DidlBuilder&& builder, std::size_t returned, std::size_t matches) {
  return {std::move(builder).build(), u32(returned), u32(matches), 1};
}

// For lists the provider hands over whole; the page is cut here. emit must add exactly one entry
// per element, because the returned count is taken from the range and not from the builder.
template <class T, class Emit>
BrowseResult paged(DidlBuilder&& builder, const std::vector<T>& list, const BrowseRequest& r, Emit emit) {
  const auto [begin, end] = page_of(list.size(), r);
  for (std::size_t i = begin; i < end; ++i) emit(list[i]);
  return finish(std::move(builder), end - begin, list.size());
}

DlnaError no_such(std::string_view id) {
  return DlnaError::no_such_object(fmt::format("no object {}", platform::text::excerpt(id)));
}

// Fails with no_such_object unless the lookup answered true.
DlnaResult<void> must_exist(DlnaResult<bool> exists, std::string_view id) {
  // A lookup that failed keeps its own error, so a provider failure is not reported as a missing
  // object.
  if (!exists) return std::unexpected(std::move(exists.error()));
  if (!*exists) return std::unexpected(no_such(id));
  return {};
}

// A track as the item id "{container}/tracks/{track}" names it.
struct Item {
  std::string parent;
  DlnaTrack track;
};

// None when `s` is no item id (no "/tracks/", or not after an album or a
// folder id); no_such_object when the container or the track is not there.
std::optional<DlnaResult<Item>> find_item(LibraryProvider& library, std::string_view s) {
  using K = ObjectId::Kind;
  // The last "/tracks/" divides the id, and 8 is its length: "0/lib/1/albums/7/tracks/42" gives
  // the container "0/lib/1/albums/7" and the track "42".
  const auto cut = s.rfind("/tracks/");
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view prefix = s.substr(0, cut);
  const std::string_view track_id = s.substr(cut + 8);
  const auto parent = parse_object_id(prefix);
  if (!parent || (parent->kind != K::Album && parent->kind != K::Folder)) return std::nullopt;
  std::vector<DlnaTrack> tracks;
  if (parent->kind == K::Album) {
    auto got = library.list_tracks_by_album(parent->library, parent->key);
    if (!got) return std::unexpected(std::move(got.error()));
    tracks = std::move(*got);
  } else {
    // The folder listing holds subfolders as well; only its tracks can match an item id.
    auto got = library.list_folder_entries(parent->library, parent->key);
    if (!got) return std::unexpected(std::move(got.error()));
    tracks = std::move(got->tracks);
  }
  // The search covers this container only, so a track that exists elsewhere in the library is
  // still not found under the wrong album or folder.
  const auto hit = std::ranges::find(tracks, track_id, &DlnaTrack::id);
  if (hit == tracks.end()) return std::unexpected(no_such(s));
  // The container id is kept as the client wrote it, and metadata returns it as the track's
  // parent.
  return Item{std::string(prefix), std::move(*hit)};
}

DlnaResult<BrowseResult> children(LibraryProvider& library, std::string_view base_url,
                                  const BrowseRequest& r, const DidlForm& form) {
  using K = ObjectId::Kind;
  const auto id = parse_object_id(r.object_id);
  if (!id) {
    // An item has no children; any other id names nothing.
    auto item = find_item(library, r.object_id);
    // Three outcomes: no item id at all, an item id whose lookup failed, and an existing item.
    // Only the last gets the empty list.
    if (!item) return std::unexpected(no_such(r.object_id));
    if (!*item) return std::unexpected(std::move(item->error()));
    return empty_response(base_url, form);
  }
  DidlBuilder b{std::string(base_url), form};
  const std::int64_t l = id->library;
  switch (id->kind) {
    case K::Root: {
      auto root = library.list_root();
      if (!root) return std::unexpected(std::move(root.error()));
      const std::vector<DlnaLibrary>& libraries = root->libraries;
      // With a single library the level of libraries is skipped: its three sections appear
      // directly under the root, though their ids still carry the library number.
      if (libraries.size() == 1) {
        emit_library_children(b, libraries.front().id, "0", root->language);
        return finish(std::move(b), 3, 3);
      }
      for (const auto& lib : libraries)
        b.add_container(fmt::format("0/lib/{}", lib.id), "0", lib.name, 3, "object.container.storageFolder");
      return finish(std::move(b), libraries.size(), libraries.size());
    }
    case K::Library: {
      if (auto known = must_exist(library.has_library(l), r.object_id); !known)
        return std::unexpected(std::move(known.error()));
      emit_library_children(b, l, fmt::format("0/lib/{}", l), library.language());
      return finish(std::move(b), 3, 3);
    }
    case K::Artists: {
      // The provider does the paging here, so items is already the page and total covers the whole
      // list. Passing it through paged would apply the start a second time.
      auto artists = library.list_artists(l, r.starting_index, r.requested_count);
      if (!artists) return std::unexpected(std::move(artists.error()));
      // Tests total, not items: a page past the end has no items but a total above 0, and needs no
      // lookup. Only a total of 0 leaves open whether the library is empty or unknown.
      if (artists->total == 0)
        if (auto known = must_exist(library.has_library(l), r.object_id); !known)
          return std::unexpected(std::move(known.error()));
      const std::string parent = fmt::format("0/lib/{}/artists", l);
      for (const DlnaArtist& a : artists->items)
        b.add_container(fmt::format("{}/{}", parent, a.id), parent, a.name, a.album_count,
                        "object.container.person.musicArtist");
      return finish(std::move(b), artists->items.size(), artists->total);
    }
    case K::Artist: {
      // This list is not paged by the provider, so paged cuts it below.
      auto albums = library.list_albums_by_artist(l, id->key);
      if (!albums) return std::unexpected(std::move(albums.error()));
      if (albums->empty())  // an artist credited only on others' albums has none
        if (auto known = must_exist(library.has_artist(l, id->key), r.object_id); !known)
          return std::unexpected(std::move(known.error()));
      const std::string parent = fmt::format("0/lib/{}/artists/{}", l, id->key);
      return paged(std::move(b), *albums, r, [&](const DlnaAlbum& a) { b.add_album(l, a, parent); });
    }
    case K::Albums: {
      auto albums = library.list_albums(l, r.starting_index, r.requested_count);
      if (!albums) return std::unexpected(std::move(albums.error()));
      // As for the artists, the extra query is made only when the total is 0.
      if (albums->total == 0)
        if (auto known = must_exist(library.has_library(l), r.object_id); !known)
          return std::unexpected(std::move(known.error()));
      const std::string parent = fmt::format("0/lib/{}/albums", l);
      for (const DlnaAlbum& a : albums->items) b.add_album(l, a, parent);
      return finish(std::move(b), albums->items.size(), albums->total);
    }
    case K::Album: {
      // The rows go straight into the document: the page's are written, the rest counted.
      const std::string parent = fmt::format("0/lib/{}/albums/{}", l, id->key);
      std::size_t at = 0, returned = 0;
      auto count = library.for_each_track_by_album(l, id->key, [&](const DlnaTrack& t) {
        // at++ comes first so that it counts every row, even those the other tests reject. With
        // start 2, count 3 and ten tracks, rows 2, 3 and 4 are written, returned ends at 3 and the
        // total is 10.
        if (at++ >= r.starting_index && (r.requested_count == 0 || returned < r.requested_count)) {
          b.add_track(t, parent);
          ++returned;
        }
      });
      // Rows may already be in the builder when the provider fails; it is dropped with them, so no
      // partial list goes out.
      if (!count) return std::unexpected(std::move(count.error()));
      if (*count == 0)
        if (auto known = must_exist(library.has_album(l, id->key), r.object_id); !known)
          return std::unexpected(std::move(known.error()));
      return finish(std::move(b), returned, *count);
    }
    case K::Folders: {
      auto folders = library.list_root_folders(l);
      if (!folders) return std::unexpected(std::move(folders.error()));
      // An empty list is valid for a known library; an unknown one must give no_such_object
      // instead.
      if (folders->empty())
        if (auto known = must_exist(library.has_library(l), r.object_id); !known)
          return std::unexpected(std::move(known.error()));
      const std::string parent = fmt::format("0/lib/{}/folders", l);
      return paged(std::move(b), *folders, r,
                   [&](const DlnaFolder& f) { b.add_folder(l, f.name, f.path, parent); });
    }
    case K::Folder: {
      auto entries = library.list_folder_entries(l, id->key);
      if (!entries) return std::unexpected(std::move(entries.error()));
      // The key is the path as the provider takes it, so it has to be encoded again to form an id.
      const std::string parent = fmt::format("0/lib/{}/folders/{}", l, encode_path(id->key));
      // Subfolders and tracks count as one list, subfolders first. With 3 subfolders, 5 tracks,
      // start 2 and count 3, the page is [2, 5): the last subfolder, then tracks 0 and 1, out of
      // 8.
      const std::size_t nf = entries->folders.size();
      const std::size_t n = nf + entries->tracks.size();
      const auto [begin, end] = page_of(n, r);
      for (std::size_t i = begin; i < end; ++i) {
        if (i < nf) {
          const auto& f = entries->folders[i];
          b.add_folder(l, f.name, f.path, parent);
        } else {
          b.add_track(entries->tracks[i - nf], parent);
        }
      }
      return finish(std::move(b), end - begin, n);
    }
  }
  // Every case above returns, so only a kind without a case gets here.
  return std::unexpected(no_such(r.object_id));
}

// The last piece of a path after trailing separators are dropped, as text.
std::string folder_title(std::string_view path) {
  // "/music/rock/" gives "rock". For "/" nothing is left after the cut, so the path itself becomes
  // the title. Both separators are accepted whatever the platform, and bytes that are not UTF-8
  // are replaced, as the title goes into XML.
  std::string_view p = path;
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
  const auto cut = p.find_last_of("/\\");
  const std::string_view piece = cut == std::string_view::npos ? p : p.substr(cut + 1);
  return platform::text::to_utf8_lossy(piece.empty() ? path : piece);
}

// Uses only the object id of the request: the start and count play no part, and a success holds
// one entry out of one.
DlnaResult<BrowseResult> metadata(LibraryProvider& library, std::string_view base_url,
                                  const BrowseRequest& r, const DidlForm& form) {
  using K = ObjectId::Kind;
  const std::string_view s = r.object_id;
  const auto id = parse_object_id(s);
  if (!id) {
    // An item: the track of its container.
    auto item = find_item(library, s);
    if (!item) return std::unexpected(no_such(s));
    if (!*item) return std::unexpected(std::move(item->error()));
    DidlBuilder b{std::string(base_url), form};
    b.add_track((*item)->track, (*item)->parent);
    return finish(std::move(b), 1, 1);
  }

  const auto last_slash = s.rfind('/');
  // The parent is the id without its last piece: "0/lib/1/artists/5" gives "0/lib/1/artists". The
  // root has none and gets "-1", as UPnP asks.
  const std::string parent = id->kind == K::Root                    ? "-1"
                             : last_slash == std::string_view::npos ? "0"
                                                                    : std::string(s.substr(0, last_slash));
  // Writes the id back just as it was asked for, with the parent worked out above.
  const auto described = [&](std::string_view title, std::size_t child_count, std::string_view upnp_class) {
    DidlBuilder b{std::string(base_url), form};
    b.add_container(s, parent, title, u32(child_count), upnp_class);
    return finish(std::move(b), 1, 1);
  };
  const auto fail_unless = [&](DlnaResult<bool> exists) { return must_exist(std::move(exists), s); };
  switch (id->kind) {
    case K::Root:
      // Answered without asking the provider, so the root can be described even while library
      // lookups fail.
      return described("Kalvestra", 0, "object.container");
    case K::Library: {
      // Described as the root list writes it.
      auto libraries = library.list_library_names();
      if (!libraries) return std::unexpected(std::move(libraries.error()));
      const auto hit = std::ranges::find(*libraries, id->library, &DlnaLibrary::id);
      if (hit == libraries->end()) return std::unexpected(no_such(s));
      DidlBuilder b{std::string(base_url), form};
      // The parent is given as "0" outright, because cutting the last piece of "0/lib/1" would
      // leave "0/lib", which is not the root's id.
      b.add_container(s, "0", hit->name, 3, "object.container.storageFolder");
      return finish(std::move(b), 1, 1);
    }
    case K::Artists:
    case K::Albums:
    case K::Folders: {
      // The titles are constants, so without this check a section of an unknown library would be
      // described as if it existed.
      if (auto known = fail_unless(library.has_library(id->library)); !known)
        return std::unexpected(std::move(known.error()));
      const Titles titles = titles_for(library.language());
      const std::string_view title = id->kind == K::Artists  ? titles.artists
                                     : id->kind == K::Albums ? titles.albums
                                                             : titles.folders;
      return described(title, 0, "object.container");
    }
    case K::Artist: {
      auto albums = library.list_albums_by_artist(id->library, id->key);
      if (!albums) return std::unexpected(std::move(albums.error()));
      if (albums->empty())
        if (auto known = fail_unless(library.has_artist(id->library, id->key)); !known)
          return std::unexpected(std::move(known.error()));
      // The artist's name is read from the first album that carries one. A known artist without
      // such an album is titled "Artist".
      const auto named =
          std::ranges::find_if(*albums, [](const DlnaAlbum& a) { return a.artist.has_value(); });
      // The title is a view into albums; described builds the document before it returns, so the
      // view outlives its use.
      return described(named != albums->end() ? std::string_view(*named->artist) : "Artist", albums->size(),
                       "object.container.storageFolder");
    }
    case K::Album: {
      auto tracks = library.list_tracks_by_album(id->library, id->key);
      if (!tracks) return std::unexpected(std::move(tracks.error()));
      if (tracks->empty())
        if (auto known = fail_unless(library.has_album(id->library, id->key)); !known)
          return std::unexpected(std::move(known.error()));
      // Works as for an artist: the album's title comes from the first track that has one, else it
      // is "Album".
      const auto named =
          std::ranges::find_if(*tracks, [](const DlnaTrack& t) { return t.album.has_value(); });
      return described(named != tracks->end() ? std::string_view(*named->album) : "Album", tracks->size(),
                       "object.container.storageFolder");
    }
    case K::Folder: {
      auto entries = library.list_folder_entries(id->library, id->key);
      if (!entries) return std::unexpected(std::move(entries.error()));
      // Counts subfolders and tracks together, the same total that children reports for this
      // folder.
      return described(folder_title(id->key), entries->folders.size() + entries->tracks.size(),
                       "object.container.storageFolder");
    }
  }
  return std::unexpected(no_such(s));
}

}  // namespace

std::string_view flag_name(BrowseFlag flag) {
  // Any value other than BrowseMetadata gets the second name, just as handle_browse treats it.
  return flag == BrowseFlag::BrowseMetadata ? "BrowseMetadata" : "BrowseDirectChildren";
}

// Still a complete DIDL document, only without entries; children returns it for an item, which
// exists but holds nothing.
BrowseResult empty_response(std::string_view base_url, const DidlForm& form) {
  return finish(DidlBuilder{std::string(base_url), form}, 0, 0);
}

// Only the parent differs between callers: "0" when a lone library is shown at the root, the
// library's own id otherwise. The callers report 3 entries and give a library a child count of 3,
// so those numbers must change together with the containers added here.
void emit_library_children(DidlBuilder& builder, std::int64_t library_id, std::string_view parent_id,
                           std::string_view language) {
  const Titles t = titles_for(language);
  builder.add_container(fmt::format("0/lib/{}/artists", library_id), parent_id, t.artists, 0,
                        "object.container");
  builder.add_container(fmt::format("0/lib/{}/albums", library_id), parent_id, t.albums, 0,
                        "object.container");
  builder.add_container(fmt::format("0/lib/{}/folders", library_id), parent_id, t.folders, 0,
                        "object.container.storageFolder");
}

// The provider, base URL and form pass straight through, so both branches write their documents in
// the same form.
DlnaResult<BrowseResult> handle_browse(LibraryProvider& library, std::string_view base_url,
                                       const BrowseRequest& request, const DidlForm& form) {
  if (request.flag == BrowseFlag::BrowseMetadata) return metadata(library, base_url, request, form);
  return children(library, base_url, request, form);
}

}  // namespace kal::core::dlna_server
