/*
 * Assembles the stored outcome of one artist check run and turns it into JSON. report finds the
 * run first, because its id selects the rules to read, then reads the unknown rules of all runs
 * and sorts everything into lists of RuleView. Portraits are matched last, since they are looked
 * up for the names and parts already in those lists. The to_json overloads are picked up by
 * nlohmann's argument-dependent lookup, which also converts the RuleView lists.
 */
#include "service/library/artist_split/report.hpp"

#include "helper/string/normalize.hpp"
#include "platform/json/json.hpp"
#include "service/library/artist_split/photos.hpp"

namespace kal::service::library::artist_split {

namespace {

using repository::library::ArtistSplitRepository;
using repository::library::ArtistSplitRule;

void add_image(const std::unordered_map<std::string, std::string>& portraits, const std::string& text,
               std::map<std::string, std::string>& images) {
  // Two key forms meet here: the portraits are searched by normalize_name, but the result is
  // stored under rule_key. A text without a portrait adds no entry.
  auto hit = portraits.find(helper::string::normalize_name(text));
  if (hit != portraits.end()) images.insert_or_assign(repository::library::rule_key(text), hit->second);
}

}  // namespace

Result<CheckReport> report(platform::db::Executor ex, std::optional<std::int64_t> run_id) {
  CheckReport out;
  auto run = ArtistSplitRepository::find_run(ex, run_id);
  if (!run) return fail(run.error().text());
  out.run = std::move(*run);
  std::vector<ArtistSplitRule> of_run;
  if (out.run) {
    auto rules = ArtistSplitRepository::find_by_run(ex, out.run->id);
    if (!rules) return fail(rules.error().text());
    of_run = std::move(*rules);
  }
  // Read even when no run was found, so the open names are still reported.
  auto unknown = ArtistSplitRepository::find_unknown(ex);
  if (!unknown) return fail(unknown.error().text());

  for (const ArtistSplitRule& rule : of_run) {
    // The run's unknown rules are only counted, because their views come from the wider list. A
    // run with 2 split, 1 whole and 3 unknown rules gives lists of 2 and 1 and a run_unknown of 3.
    if (rule.decision == "split")
      out.split.push_back(view(rule));
    else if (rule.decision == "whole")
      out.whole.push_back(view(rule));
    else if (rule.decision == "unknown")
      ++out.run_unknown;
  }
  for (const ArtistSplitRule& rule : *unknown) out.unknown.push_back(view(rule));

  const auto portraits = photos(ex);
  if (portraits.empty()) return out;
  for (const auto* list : {&out.split, &out.whole, &out.unknown})
    for (const RuleView& shown : *list) {
      add_image(portraits, shown.name, out.images);
      for (const std::string& part : shown.parts) add_image(portraits, part, out.images);
    }
  return out;
}

void to_json(nlohmann::ordered_json& json, const repository::library::ArtistCheckRun& run) {
  json = nlohmann::ordered_json::object();
  json["id"] = run.id;
  json["started_at"] = run.started_at;
  json["finished_at"] = run.finished_at;
  json["checked"] = run.checked;
  json["error"] = run.error;
}

void to_json(nlohmann::ordered_json& json, const CheckReport& report) {
  json = nlohmann::ordered_json::object();
  if (report.run)
    to_json(json["run"], *report.run);
  else
    json["run"] = nullptr;
  json["split"] = report.split;
  json["whole"] = report.whole;
  json["unknown"] = report.unknown;
  json["run_unknown"] = report.run_unknown;
  // Starting from an explicit object makes an empty map come out as {} and not as null.
  nlohmann::ordered_json images = nlohmann::ordered_json::object();
  for (const auto& [key, picture] : report.images) images[key] = picture;
  json["images"] = std::move(images);
}

}  // namespace kal::service::library::artist_split
