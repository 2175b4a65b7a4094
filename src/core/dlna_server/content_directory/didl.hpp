#pragma once
// DIDL-Lite written as text, element by element, from the provider's records.
// Every variable value goes through xml_attr or xml_text.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dlna_server/library/provider.hpp"

namespace kal::core::dlna_server {

// Where a document is written: as it is, or (escaped) already escaped once
// more as XML text, after `head`, as a SOAP answer's Result element holds it.
struct DidlForm {
  std::string head;
  bool escaped = false;
};

class DidlBuilder {
 public:
  explicit DidlBuilder(std::string base_url, DidlForm form = {});

  void add_container(std::string_view id, std::string_view parent_id, std::string_view title,
                     std::uint32_t child_count, std::string_view upnp_class);
  // childCount is always 1, whatever the folder holds.
  void add_folder(std::int64_t library_id, std::string_view title, std::string_view path,
                  std::string_view parent_id);
  void add_album(std::int64_t library_id, const DlnaAlbum& album, std::string_view parent_id);
  void add_track(const DlnaTrack& track, std::string_view parent_id);
  // kind "album" or "track".
  void write_album_art_uri(std::string_view kind, std::string_view id);

  // The head and the document.
  std::string build() &&;

 private:
  void put_raw(std::string_view markup);
  void put_text(std::string_view text);
  void put_attr(std::string_view text);
  void put_people(const std::optional<std::string>& artist);
  void put_opening(std::string_view element, std::string_view id, std::string_view parent_id);

  std::string doc_;
  bool escaped_ = false;
  std::string base_url_;
  std::string scratch_;  // an id or a link, escaped into doc_
};

// "H:MM:SS.000", hours unpadded.
std::string didl_duration(std::uint32_t seconds);

}  // namespace kal::core::dlna_server
