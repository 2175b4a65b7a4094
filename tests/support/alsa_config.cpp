#include "support/alsa_config.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace kal::test {
namespace {

// A quoted string of ALSA's configuration syntax (a line feed stays as it is:
// the parser keeps it, while "\n" would lose it).
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

AlsaConfig::AlsaConfig(const std::filesystem::path& dir, const std::vector<FilePcm>& pcms) {
  const auto file = dir / "asound.conf";
  std::ofstream out(file, std::ios::trunc);
  for (const auto& pcm : pcms) {
    out << "pcm." << pcm.name << " {\n"
        << "  type file\n";
    if (pcm.pulse_sink)
      out << "  slave.pcm { type pulse device " << quoted(*pcm.pulse_sink) << " }\n";
    else
      out << "  slave.pcm \"null\"\n";
    out << "  file " << quoted(pcm.file.string()) << "\n"
        << "  format \"raw\"\n";
    if (pcm.description)
      out << "  hint {\n    show on\n    description " << quoted(*pcm.description) << "\n  }\n";
    out << "}\n";
  }
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
  if (const char* old = std::getenv("ALSA_CONFIG_PATH")) previous_ = old;
  value_ = "/usr/share/alsa/alsa.conf:" + file.string();
  ::setenv("ALSA_CONFIG_PATH", value_.c_str(), 1);
}

AlsaConfig::~AlsaConfig() {
  if (previous_)
    ::setenv("ALSA_CONFIG_PATH", previous_->c_str(), 1);
  else
    ::unsetenv("ALSA_CONFIG_PATH");
}

}  // namespace kal::test
