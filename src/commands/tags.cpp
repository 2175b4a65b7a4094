#include <string>

#include "commands/handler/families.hpp"
#include "commands/handler/row.hpp"
#include "commands/tags/lyrics_command.hpp"
#include "commands/tags/tag_write_command.hpp"

namespace kal::commands {
namespace {

using namespace handler;

constexpr Command rows[] = {
    // Lyrics of library tracks.
    async<&tags::get_lyrics, State, Arg<"path", std::string>>("get_lyrics"),
    async<&tags::refresh_lyrics, State, Arg<"path", std::string>>("refresh_lyrics"),
    // Tag writing.
    sync<&tags::can_write_tags, Arg<"path", std::string>>("can_write_tags"),
};

}  // namespace

std::span<const handler::Command> tags_commands() {
  return rows;
}

}  // namespace kal::commands
