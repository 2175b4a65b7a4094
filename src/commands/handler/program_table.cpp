/*
 * Joins the rows of the command families into one table, built once even when several threads make
 * the first call, and returns the same object each time.
 */
#include "commands/handler/program_table.hpp"

#include "commands/handler/families.hpp"

namespace kal::commands::handler {

const CommandTable& program_table() {
  static const CommandTable table{
      app_commands(),      audio_commands(),    library_commands(),  network_commands(),
      online_commands(),   playback_commands(), playlist_commands(), tags_commands(),
  };
  return table;
}

}  // namespace kal::commands::handler
