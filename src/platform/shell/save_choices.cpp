#include "platform/shell/save_choices.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

namespace kal::platform::shell {
namespace {

constexpr std::size_t kept_choices = 32;

std::mutex choices_mutex;
std::deque<std::string> choices;  // oldest first

}  // namespace

void record_save_choice(std::string path) {
  std::lock_guard lock(choices_mutex);
  choices.push_back(std::move(path));
  if (choices.size() > kept_choices) choices.pop_front();
}

bool take_save_choice(std::string_view path) {
  std::lock_guard lock(choices_mutex);
  // The newest equal choice goes: a repeated export of one path takes its own.
  const auto it = std::find(choices.rbegin(), choices.rend(), path);
  if (it == choices.rend()) return false;
  choices.erase(std::next(it).base());
  return true;
}

}  // namespace kal::platform::shell
