/*
 * Maps the field keys of smart playlist rules to SQL expressions and lists the operators for each
 * kind of value. One table serves both ends: rule_vocabulary hands it out with the operator lists,
 * to_json turns that into JSON, and field::resolve looks keys up in it. Keys starting with "tag:"
 * are not in the table; resolve handles them by prefix and returns the tag name as a separate
 * value, not inside the SQL text.
 */
#include "core/smart_playlist/field.hpp"

#include <array>

#include "platform/json/json.hpp"

namespace kal::core::smart_playlist {
namespace {

using platform::json::Json;

// The expressions rely on the aliases lt, lc, la, a and lf. The engine searches the compiled
// condition for these spellings to pick its joins and to swap in row copies, so "lc.genre" written
// differently would miss its replacement. Keys must be unique, as resolve takes the first match,
// and the array size must equal the number of rows, or blank entries would end the list.
constexpr std::array<FieldInfo, 24> entries{{
    {"title", "Titre", "lt.title", Kind::Text},
    {"artist", "Artiste", "a.name", Kind::Text},
    {"album", "Album", "la.title", Kind::Text},
    {"album_artist", "Artiste d'album", "lc.album_artist", Kind::Text},
    {"genre", "Genre", "lc.genre", Kind::Text},
    {"year", "Année", "lc.year", Kind::Text},
    {"audio_format", "Format", "lc.audio_format", Kind::Text},
    {"extension", "Extension", "lf.extension", Kind::Text},
    {"filename", "Nom de fichier", "lf.filename", Kind::Text},
    {"path", "Chemin", "lf.path", Kind::Text},
    {"duration", "Durée (s)", "COALESCE(lt.duration, lc.duration)", Kind::Number},
    {"rating", "Notation", "lt.rating", Kind::Number},
    {"play_count", "Écoutes", "lt.play_count", Kind::Number},
    {"track_number", "N° de piste", "lt.track_number", Kind::Number},
    {"disc_number", "N° de disque", "lt.disc_number", Kind::Number},
    {"bitrate", "Débit", "COALESCE(lt.bitrate, lc.bitrate)", Kind::Number},
    {"sample_rate", "Fréquence", "COALESCE(lt.sample_rate, lc.sample_rate)", Kind::Number},
    {"bits_per_sample", "Bits", "lc.bits_per_sample", Kind::Number},
    {"channels", "Canaux", "lc.channels", Kind::Number},
    {"file_size", "Taille", "COALESCE(lc.file_size, lf.size)", Kind::Number},
    {"created_at", "Date d'ajout", "lt.created_at", Kind::Date},
    {"last_played_at", "Dernière écoute", "lt.last_played_at", Kind::Date},
    {"favorite", "Favori", "lt.favorite", Kind::Bool},
    {"is_available", "Fichier présent", "lf.is_available", Kind::Bool},
}};

constexpr std::array<OpInfo, 9> text_ops{{
    {Op::Contains, 1},
    {Op::NotContains, 1},
    {Op::Is, 1},
    {Op::IsNot, 1},
    {Op::StartsWith, 1},
    {Op::EndsWith, 1},
    {Op::IsEmpty, 0},
    {Op::IsNotEmpty, 0},
    {Op::InTopPlayed, 1},
}};

constexpr std::array<OpInfo, 9> number_ops{{
    {Op::Eq, 1},
    {Op::Neq, 1},
    {Op::Gt, 1},
    {Op::Gte, 1},
    {Op::Lt, 1},
    {Op::Lte, 1},
    {Op::Between, 2},
    {Op::IsEmpty, 0},
    {Op::IsNotEmpty, 0},
}};

constexpr std::array<OpInfo, 6> date_ops{{
    {Op::Before, 1},
    {Op::After, 1},
    {Op::InLast, 1},
    {Op::NotInLast, 1},
    {Op::IsEmpty, 0},
    {Op::IsNotEmpty, 0},
}};

constexpr std::array<OpInfo, 2> bool_ops{{{Op::IsTrue, 0}, {Op::IsFalse, 0}}};

// This prefix also begins with tag_prefix, so resolve must test it first; otherwise
// "tag:custom:mood" would be read as a plain tag named "custom:mood".
constexpr std::string_view custom_prefix = "tag:custom:";
constexpr std::string_view tag_prefix = "tag:";

// Reads custom_tags as a list of [name, value] pairs: with [["mood","calm"]] and "mood" bound, the
// result is "calm". LIMIT 1 takes one value when a name repeats, and a name that is not there
// gives NULL.
constexpr std::string_view custom_tag_sql =
    "(SELECT json_extract(je.value, '$[1]') FROM json_each(json_extract(lt.tags, '$.custom_tags')) je "
    "WHERE json_extract(je.value, '$[0]') = ? LIMIT 1)";

Json op_list(std::span<const OpInfo> ops) {
  Json list = Json::array();
  for (const OpInfo& info : ops)
    list.push_back(Json{{"key", op_name(info.op)}, {"label", op_label(info.op)}, {"arity", info.arity}});
  return list;
}

}  // namespace

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "text";
    case Kind::Number:
      return "number";
    case Kind::Date:
      return "date";
    case Kind::Bool:
      return "bool";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler that
  // checks switches can report a newly added kind.
  return "text";
}

RuleVocabulary rule_vocabulary() {
  return RuleVocabulary{entries, bool_ops, date_ops, number_ops, text_ops};
}

// The SQL expressions are left out of the output. The operator lists are keyed by the same words
// kind_name gives, so a field's "kind" finds its operators.
void to_json(Json& out, const RuleVocabulary& vocabulary) {
  Json fields = Json::array();
  for (const FieldInfo& info : vocabulary.fields)
    fields.push_back(Json{{"key", info.key}, {"label", info.label}, {"kind", kind_name(info.kind)}});
  Json operators = Json::object();
  operators["bool"] = op_list(vocabulary.bool_ops);
  operators["date"] = op_list(vocabulary.date_ops);
  operators["number"] = op_list(vocabulary.number_ops);
  operators["text"] = op_list(vocabulary.text_ops);
  out = Json::object();
  out["fields"] = std::move(fields);
  out["operators"] = std::move(operators);
}

namespace field {

std::span<const FieldInfo> catalogue() {
  return entries;
}

std::optional<Resolved> resolve(std::string_view key) {
  if (key.starts_with(custom_prefix))
    return Resolved{std::string(custom_tag_sql), std::string(key.substr(custom_prefix.size())), Kind::Text};
  if (key.starts_with(tag_prefix)) {
    // One quoted JSON-path label, so the key cannot carry path syntax.
    const std::string_view name = key.substr(tag_prefix.size());
    if (name.find('"') != std::string_view::npos) return std::nullopt;
    // For "tag:mood" the value to bind is $."mood", which fills the single placeholder of the
    // expression.
    return Resolved{"json_extract(lt.tags, ?)", "$.\"" + std::string(name) + "\"", Kind::Text};
  }
  for (const FieldInfo& info : entries)
    if (info.key == key) return Resolved{std::string(info.expression), std::nullopt, info.kind};
  return std::nullopt;
}

}  // namespace field

}  // namespace kal::core::smart_playlist
