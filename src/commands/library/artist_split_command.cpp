#include "commands/library/artist_split_command.hpp"

#include "service/library/artist_split/atoms.hpp"

namespace kal::commands::library {

bool artist_is_doubtful(const std::string& name) {
  return service::library::artist_split::doubtful(name);
}

}  // namespace kal::commands::library
