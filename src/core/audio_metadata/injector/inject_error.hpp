#pragma once
// The failure of a tag write or of a picture prepared for one: a variant and
// its text; display() puts the text into the variant's template.
#include <expected>
#include <string>

namespace kal::core::audio_metadata::injector {

struct InjectError {
  enum class Kind { Unsupported, Malformed, CannotApply, Io };

  Kind kind = Kind::Malformed;
  std::string text;

  static InjectError unsupported(std::string text) { return {Kind::Unsupported, std::move(text)}; }
  static InjectError malformed(std::string text) { return {Kind::Malformed, std::move(text)}; }
  static InjectError cannot_apply(std::string text) { return {Kind::CannotApply, std::move(text)}; }
  static InjectError io(std::string text) { return {Kind::Io, std::move(text)}; }

  // "Écriture de tags non prise en charge pour ce format : {}", "Fichier
  // illisible ou mal formé : {}", "Modification impossible : {}", "Erreur
  // d'écriture : {}".
  std::string display() const;

  bool operator==(const InjectError&) const = default;
};

template <class T>
using InjectResult = std::expected<T, InjectError>;

}  // namespace kal::core::audio_metadata::injector
