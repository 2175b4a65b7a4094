/*
 * Reads the wanted render mode from the stored setting and from the environment, then weighs both
 * against earlier failed starts and the kind of machine. parse_or_auto and from_env yield the
 * modes that DecisionInputs carries, and decide goes down a ladder of rows where the first match
 * wins. decide stores nothing: its result tells the caller what to apply and what to write back.
 * The two flags start false and are set when the decision is applied.
 */
#include "core/render_mode/render_mode.hpp"

#include <cstdlib>

#include "platform/log/log.hpp"
#include "platform/text/utf8.hpp"

namespace kal::core::render_mode {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::atomic<bool> LOGICIEL_ACTIF{false};
std::atomic<bool> DMABUF_ACTIF{false};

std::string_view as_str(RenderMode mode) {
  switch (mode) {
    case RenderMode::ForceGpu: return "force-gpu";
    case RenderMode::ForceSoftware: return "force-software";
    case RenderMode::Auto: break;
  }
  return "auto";
}

std::string_view debug_name(RenderMode mode) {
  switch (mode) {
    case RenderMode::ForceGpu: return "ForceGpu";
    case RenderMode::ForceSoftware: return "ForceSoftware";
    case RenderMode::Auto: break;
  }
  return "Auto";
}

RenderMode parse_or_auto(const std::optional<std::string>& text) {
  if (!text) return RenderMode::Auto;
  // The word list is shorter than from_env's: "cpu" gives Auto here.
  const std::string word = ascii_lower(*text);
  if (word == "gpu" || word == "force-gpu") return RenderMode::ForceGpu;
  if (word == "software" || word == "force-software") return RenderMode::ForceSoftware;
  return RenderMode::Auto;
}

std::optional<RenderMode> from_env() {
  const char* raw = std::getenv("KALVESTRA_RENDER");
  if (!raw || !platform::text::is_valid_utf8(raw)) return std::nullopt;
  const std::string_view trimmed = platform::text::trim(raw);
  if (trimmed.empty()) return std::nullopt;
  const std::string word = ascii_lower(trimmed);
  // An explicit "auto" is a value, not an absence: in decide it replaces a stored force-gpu or
  // force-software.
  if (word == "auto") return RenderMode::Auto;
  if (word == "gpu" || word == "force-gpu") return RenderMode::ForceGpu;
  if (word == "cpu" || word == "software" || word == "force-software") return RenderMode::ForceSoftware;
  log::warn("KALVESTRA_RENDER : unknown value '{}' (expected gpu | software | auto), ignoring", word);
  return std::nullopt;
}

Decision decide(const DecisionInputs& in) {
  const RenderMode effective = in.env_override.value_or(in.setting_mode);
  const std::string_view source = in.env_override ? "env" : "user";
  Decision d;
  // Tests the override itself, not `effective`, because it alone may skip the armed marker; a GPU
  // forced in the settings has to pass the marker row first.
  if (in.env_override == RenderMode::ForceGpu) {
    d.reason = "env override (force GPU)";
  } else if (effective == RenderMode::ForceSoftware) {
    d.software = true;
    d.reason = std::string(source) + " override (force software)";
  } else if (in.sentinel_armed) {
    d.software = true;
    d.reason = "previous GPU boot never displayed the UI";
    d.record_failure = true;
    // With ForceGpu in the settings, no override and the marker armed, this start draws in
    // software and the setting is reset. With an override of "auto", `effective` is Auto and the
    // setting is kept.
    d.reset_forced_gpu = effective == RenderMode::ForceGpu;
  } else if (effective == RenderMode::ForceGpu) {
    d.reason = "user override (force GPU)";
  } else if (in.remembered_failure) {
    d.software = true;
    d.reason = "auto : remembered GPU boot failure (pick a render mode in Settings to retry)";
  } else if (auto kind = in.virt ? in.virt() : std::nullopt) {
    d.software = true;
    d.reason = "auto : virt detected (" + *kind + ")";
  } else if (in.steamos && in.steamos()) {
    d.software = true;
    d.reason = "auto : SteamOS detected";
  } else {
    d.reason = "auto : native machine";
    // An override of "auto" can also end here: it draws with the GPU but is not reported as
    // automatic.
    d.automatic_gpu = !in.env_override;
  }
  return d;
}

// The views returned point at literals, not into `stored`, so they outlive it. "ON" gives "auto".
std::string_view normalize_dmabuf_mode(const std::optional<std::string>& stored) {
  if (!stored) return "auto";
  const std::string_view value = platform::text::trim(*stored);
  if (value == "off") return "off";
  if (value == "on") return "on";
  return "auto";
}

}  // namespace kal::core::render_mode
