#pragma once
// What the folder browser shows of a sub-folder: covers, counts and the best
// audio format of the catalogued tracks anywhere below it. Read only.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mapper/library/dir_entry.hpp"
#include "platform/db/executor.hpp"

namespace kal::service::library {

// The previews of the sub-folders of `base_path` that hold catalogued tracks
// of the library, by sub-folder name, from one prefix query. Never fails: a
// failing query logs "[dossiers] aperçu de {} : {}" and answers no preview.
// Blocking.
std::unordered_map<std::string, mapper::library::FolderPreview> subfolder_previews(platform::db::Executor ex,
                                                                                   std::int64_t library_id,
                                                                                   std::string_view base_path);

}  // namespace kal::service::library
