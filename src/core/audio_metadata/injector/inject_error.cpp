/*
 * Puts the detail text of an error behind the French phrase for its kind.
 */
#include "core/audio_metadata/injector/inject_error.hpp"

namespace kal::core::audio_metadata::injector {

std::string InjectError::display() const {
  switch (kind) {
    case Kind::Unsupported:
      return "Écriture de tags non prise en charge pour ce format : " + text;
    case Kind::Malformed:
      return "Fichier illisible ou mal formé : " + text;
    case Kind::CannotApply:
      return "Modification impossible : " + text;
    case Kind::Io:
      return "Erreur d'écriture : " + text;
  }
  // Reached only when kind holds none of the four enumerators; the text then has no prefix.
  return text;
}

}  // namespace kal::core::audio_metadata::injector
