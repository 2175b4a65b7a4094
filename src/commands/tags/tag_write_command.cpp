/*
 * Reduces the injector's writer lookup for a path to a yes or no.
 */
#include "commands/tags/tag_write_command.hpp"

#include "core/audio_metadata/injector/injector.hpp"

namespace kal::commands::tags {

bool can_write_tags(const std::string& path) {
  return core::audio_metadata::injector::detect_writable(path).has_value();
}

}  // namespace kal::commands::tags
