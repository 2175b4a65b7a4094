// The logging facade without writers: messages are formatted, then dropped.
#include "platform/log/log.hpp"

namespace kal::log {

bool enabled(Level) noexcept { return true; }
void record(Level, std::string_view, std::string_view) noexcept {}

}  // namespace kal::log
