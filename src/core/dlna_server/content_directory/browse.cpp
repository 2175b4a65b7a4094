#include "core/dlna_server/content_directory/browse.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "core/dlna_server/content_directory/object_id.hpp"

namespace kal::core::dlna_server {
namespace {

struct Titles {
  std::string_view artists, albums, folders;
};

Titles titles_for(std::string_view language) {
  if (language == "fr") return {"Artistes", "Albums", "Dossiers"};
  if (language == "es") return {"Artistas", "\xc3\x81lbumes", "Carpetas"};
  if (language == "de") return {"K\xc3\xbcnstler", "Alben", "Ordner"};
  if (language == "it") return {"Artisti", "Album", "Cartelle"};
  return {"Artists", "Albums", "Folders"};
}

// [begin, end) of the page of a list of n entries.
std::pair<std::size_t, std::size_t> page_of(std::size_t n, const BrowseRequest& r) {
  if (r.starting_index >= n) return {n, n};
  const std::size_t begin = r.starting_index;
  const std::size_t left = n - begin;
  const std::size_t count = r.requested_count == 0 ? left : std::min<std::size_t>(left, r.requested_count);
  return {begin, begin + count};
}

std::uint32_t u32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX));
}

BrowseResult finish(DidlBuilder&& builder, std::size_t returned, std::size_t matches) {
  return {std::move(builder).build(), u32(returned), u32(matches), 1};
}

template <class T, class Emit>
BrowseResult paged(DidlBuilder&& builder, const std::vector<T>& list, const BrowseRequest& r, Emit emit) {
  const auto [begin, end] = page_of(list.size(), r);
  for (std::size_t i = begin; i < end; ++i) emit(list[i]);
  return finish(std::move(builder), end - begin, list.size());
}

DlnaResult<BrowseResult> children(LibraryProvider& library, std::string_view base_url,
                                  const BrowseRequest& r) {
  using K = ObjectId::Kind;
  const auto id = parse_object_id(r.object_id);
  if (!id) return empty_response(base_url);
  DidlBuilder b{std::string(base_url)};
  const std::int64_t l = id->library;
  switch (id->kind) {
    case K::Root: {
      const std::string language = library.language();
      auto libraries = library.list_libraries();
      if (!libraries) return std::unexpected(std::move(libraries.error()));
      if (libraries->size() == 1) {
        emit_library_children(b, libraries->front().id, "0", language);
        return finish(std::move(b), 3, 3);
      }
      for (const auto& lib : *libraries)
        b.add_container(fmt::format("0/lib/{}", lib.id), "0", lib.name, 3, "object.container.storageFolder");
      return finish(std::move(b), libraries->size(), libraries->size());
    }
    case K::Library:
      emit_library_children(b, l, fmt::format("0/lib/{}", l), library.language());
      return finish(std::move(b), 3, 3);
    case K::Artists: {
      auto artists = library.list_artists(l, r.starting_index, r.requested_count);
      if (!artists) return std::unexpected(std::move(artists.error()));
      const std::string parent = fmt::format("0/lib/{}/artists", l);
      for (const DlnaArtist& a : artists->items)
        b.add_container(fmt::format("{}/{}", parent, a.id), parent, a.name, a.album_count,
                        "object.container.person.musicArtist");
      return finish(std::move(b), artists->items.size(), artists->total);
    }
    case K::Artist: {
      auto albums = library.list_albums_by_artist(l, id->key);
      if (!albums) return std::unexpected(std::move(albums.error()));
      const std::string parent = fmt::format("0/lib/{}/artists/{}", l, id->key);
      return paged(std::move(b), *albums, r, [&](const DlnaAlbum& a) { b.add_album(l, a, parent); });
    }
    case K::Albums: {
      auto albums = library.list_albums(l, r.starting_index, r.requested_count);
      if (!albums) return std::unexpected(std::move(albums.error()));
      const std::string parent = fmt::format("0/lib/{}/albums", l);
      for (const DlnaAlbum& a : albums->items) b.add_album(l, a, parent);
      return finish(std::move(b), albums->items.size(), albums->total);
    }
    case K::Album: {
      auto tracks = library.list_tracks_by_album(l, id->key);
      if (!tracks) return std::unexpected(std::move(tracks.error()));
      const std::string parent = fmt::format("0/lib/{}/albums/{}", l, id->key);
      return paged(std::move(b), *tracks, r, [&](const DlnaTrack& t) { b.add_track(t, parent); });
    }
    case K::Folders: {
      auto folders = library.list_root_folders(l);
      if (!folders) return std::unexpected(std::move(folders.error()));
      const std::string parent = fmt::format("0/lib/{}/folders", l);
      return paged(std::move(b), *folders, r,
                   [&](const DlnaFolder& f) { b.add_folder(l, f.name, f.path, parent); });
    }
    case K::Folder: {
      auto entries = library.list_folder_entries(l, id->key);
      if (!entries) return std::unexpected(std::move(entries.error()));
      const std::string parent = fmt::format("0/lib/{}/folders/{}", l, encode_path(id->key));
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
  return empty_response(base_url);
}

// The last piece of a path after trailing separators are dropped.
std::string_view folder_title(std::string_view path) {
  std::string_view p = path;
  while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
  const auto cut = p.find_last_of("/\\");
  const std::string_view piece = cut == std::string_view::npos ? p : p.substr(cut + 1);
  return piece.empty() ? path : piece;
}

BrowseResult metadata(LibraryProvider& library, std::string_view base_url, const BrowseRequest& r) {
  using K = ObjectId::Kind;
  const std::string_view s = r.object_id;
  // An item: the track of its container.
  if (const auto cut = s.rfind("/tracks/"); cut != std::string_view::npos) {
    const std::string_view prefix = s.substr(0, cut);
    const std::string_view track_id = s.substr(cut + 8);
    const auto parent = parse_object_id(prefix);
    std::optional<std::vector<DlnaTrack>> tracks;
    if (parent && parent->kind == K::Album) {
      if (auto got = library.list_tracks_by_album(parent->library, parent->key)) tracks = std::move(*got);
    } else if (parent && parent->kind == K::Folder) {
      if (auto got = library.list_folder_entries(parent->library, parent->key))
        tracks = std::move(got->tracks);
    }
    if (tracks) {
      const auto hit = std::ranges::find(*tracks, track_id, &DlnaTrack::id);
      if (hit != tracks->end()) {
        DidlBuilder b{std::string(base_url)};
        b.add_track(*hit, prefix);
        return finish(std::move(b), 1, 1);
      }
    }
  }

  const Titles titles = titles_for(library.language());
  const bool root = s.empty() || s == "0";
  std::string_view title = "Container";
  if (root)
    title = "Kalvestra";
  else if (s.ends_with("/artists"))
    title = titles.artists;
  else if (s.ends_with("/albums"))
    title = titles.albums;
  else if (s.ends_with("/folders"))
    title = titles.folders;
  const auto last_slash = s.rfind('/');
  const std::string parent =
      root ? "-1" : (last_slash == std::string_view::npos ? "0" : std::string(s.substr(0, last_slash)));

  const auto id = parse_object_id(s);
  if (id) {
    std::optional<std::pair<std::string, std::size_t>> rich;  // title, child count
    switch (id->kind) {
      case K::Library: {
        // Described as the root list writes it.
        auto libraries = library.list_libraries();
        if (!libraries) break;
        const auto hit = std::ranges::find(*libraries, id->library, &DlnaLibrary::id);
        if (hit == libraries->end()) break;
        DidlBuilder b{std::string(base_url)};
        b.add_container(s, "0", hit->name, 3, "object.container.storageFolder");
        return finish(std::move(b), 1, 1);
      }
      case K::Artist: {
        auto albums = library.list_albums_by_artist(id->library, id->key);
        if (!albums) break;
        const auto named =
            std::ranges::find_if(*albums, [](const DlnaAlbum& a) { return a.artist.has_value(); });
        rich.emplace(named != albums->end() ? *named->artist : "Artist", albums->size());
        break;
      }
      case K::Album: {
        auto tracks = library.list_tracks_by_album(id->library, id->key);
        if (!tracks) break;
        const auto named =
            std::ranges::find_if(*tracks, [](const DlnaTrack& t) { return t.album.has_value(); });
        rich.emplace(named != tracks->end() ? *named->album : "Album", tracks->size());
        break;
      }
      case K::Folder: {
        auto entries = library.list_folder_entries(id->library, id->key);
        if (!entries) break;
        rich.emplace(std::string(folder_title(id->key)), entries->folders.size() + entries->tracks.size());
        break;
      }
      default:
        break;
    }
    if (rich) {
      DidlBuilder b{std::string(base_url)};
      b.add_container(s, parent, rich->first, u32(rich->second), "object.container.storageFolder");
      return finish(std::move(b), 1, 1);
    }
  }
  DidlBuilder b{std::string(base_url)};
  b.add_container(s, parent, title, 0, "object.container");
  return finish(std::move(b), 1, 1);
}

}  // namespace

std::string_view flag_name(BrowseFlag flag) {
  return flag == BrowseFlag::BrowseMetadata ? "BrowseMetadata" : "BrowseDirectChildren";
}

BrowseResult empty_response(std::string_view base_url) {
  return finish(DidlBuilder{std::string(base_url)}, 0, 0);
}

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

DlnaResult<BrowseResult> handle_browse(LibraryProvider& library, std::string_view base_url,
                                       const BrowseRequest& request) {
  if (request.flag == BrowseFlag::BrowseMetadata) return metadata(library, base_url, request);
  return children(library, base_url, request);
}

}  // namespace kal::core::dlna_server
