#pragma once
// Rewriting the artist links of the local tracks whose credit mentions a
// name, after a rule decision: the links, the main artist and the artists'
// track totals, in one write transaction.
#include <string>
#include <vector>

#include "platform/db/pool.hpp"
#include "platform/result.hpp"

namespace kal::service::library::artist_split {

// Every local track (no "://" in its path) whose cached credit contains one
// of `names` (both sides trimmed and in full lower case; a blank name finds
// nothing) is resolved again with the current rule snapshot and its stored
// "ARTISTS" values: its links are replaced, missing artists and library
// artists created, its main artist set to the first one, and the track
// totals of each library touched are recounted. A track whose credit is blank, or whose names all have an
// empty comparison key, keeps its links. Former artists stay. The tracks are read on the pool first; all
// writes share one transaction, so a failure changes nothing. An empty list reads nothing. Blocking; error:
// the database's text.
Result<void> relink(platform::db::Pool& pool, const std::vector<std::string>& names);

// The user's decision for a name: "whole" (any parts) or "split" (at least
// two non-blank parts). Refuses a blank name ("Nom d'artiste vide"), an
// unknown decision ("décision inconnue : " + decision) and a short split
// ("Au moins deux artistes pour séparer") before writing anything. Stores
// the rule with the source "user", keeping the run id of the rule it
// replaces, reloads the rule cache and relinks the name's tracks; a relink
// failure leaves the rule stored. Blocking.
Result<void> set_rule(platform::db::Pool& pool, const std::string& name, const std::string& decision,
                      const std::vector<std::string>& parts);

}  // namespace kal::service::library::artist_split
