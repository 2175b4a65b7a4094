#pragma once
// The application state over a migrated database file "kalvestra.db" in
// `dir`; throws when it cannot be opened. Link kal_state.
#include <filesystem>
#include <stdexcept>

#include "state/app_state.hpp"

namespace kal::test {

inline state::AppState open_app_state(const std::filesystem::path& dir) {
  auto s = state::AppState::open("sqlite:" + (dir / "kalvestra.db").string() + "?mode=rwc");
  if (!s) throw std::runtime_error(s.error().text());
  return std::move(*s);
}

}  // namespace kal::test
