#pragma once
// OPML lists of a profile's shows: the import of a file's feeds, four
// subscriptions at a time, and the export of the shows as one document.
// Blocking.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::podcast {

// Subscriptions started at once by an import.
inline constexpr std::size_t import_batch = 4;

struct ImportSummary {
  std::uint64_t added = 0;
  std::uint64_t existing = 0;
  std::uint64_t failed = 0;
  bool operator==(const ImportSummary&) const = default;
};
// {"added", "existing", "failed"}.
void to_json(nlohmann::ordered_json& json, const ImportSummary& summary);

// The feeds of the OPML `text` into the profile: those it follows (at the
// normalised address) counted as existing, the others subscribed in batches
// of import_batch on the blocking pool, the outcomes taken as they finish.
// A failed subscription is logged "[podcasts] OPML : {} ignoré : {}"; a
// task that ends abnormally counts as failed, unlogged. Error: the switch's
// text.
Result<ImportSummary> import_opml(std::shared_ptr<platform::db::Pool> pool, std::int64_t profil_id,
                                  std::string_view text);

// The profile's shows written to `path` as one OPML document that replaces
// the file whole, or leaves it as it was. Errors: the database's text,
// "fichier non écrit : {}".
Result<std::uint64_t> export_opml(platform::db::Pool& pool, std::int64_t profil_id,
                                  const std::filesystem::path& path);

}  // namespace kal::service::podcast
