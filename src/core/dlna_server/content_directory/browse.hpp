#pragma once
// The ContentDirectory Browse action: one object or one page of its
// children as DIDL-Lite, read afresh from the provider on every call.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/dlna_server/content_directory/didl.hpp"
#include "core/dlna_server/library/provider.hpp"

namespace kal::core::dlna_server {

enum class BrowseFlag { BrowseMetadata, BrowseDirectChildren };

// "BrowseMetadata", "BrowseDirectChildren".
std::string_view flag_name(BrowseFlag flag);

struct BrowseRequest {
  std::string object_id;
  BrowseFlag flag = BrowseFlag::BrowseDirectChildren;
  std::uint32_t starting_index = 0;
  std::uint32_t requested_count = 0;  // 0: every remaining entry
};

struct BrowseResult {
  std::string didl;  // in the request's DidlForm, after its head
  std::uint32_t number_returned = 0;
  std::uint32_t total_matches = 0;
  std::uint32_t update_id = 1;
};

// Fails with the provider's error, or with DlnaError::no_such_object when the
// id names nothing: a text no rule parses (an item id whose track is not in
// its container included), a library, artist, album or folder that is not
// there. The children of an item are the empty response. Blocking (the
// provider's reads).
DlnaResult<BrowseResult> handle_browse(LibraryProvider& library, std::string_view base_url,
                                       const BrowseRequest& request, const DidlForm& form = {});

// The header and end only; 0, 0, 1.
BrowseResult empty_response(std::string_view base_url, const DidlForm& form = {});

// The Artists, Albums and Folders containers of library L, titled in `language`.
void emit_library_children(DidlBuilder& builder, std::int64_t library_id, std::string_view parent_id,
                           std::string_view language);

}  // namespace kal::core::dlna_server
