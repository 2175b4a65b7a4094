/*
 * Writes an ALSA configuration file from plain structs and points ALSA_CONFIG_PATH at it for as
 * long as the AlsaConfig object lives. The constructor writes one block per FilePcm, then, if
 * asked, a replacement for the hw PCM, and changes the environment only once the file is complete.
 * The destructor puts the old value back. The variable belongs to the whole process, so
 * overlapping objects must end in reverse order of their creation.
 */
#include "support/alsa_config.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <stdexcept>

namespace kal::test {
namespace {

// A quoted string of ALSA's configuration syntax (a line feed stays as it is:
// the parser keeps it, while "\n" would lose it).
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Both characters would otherwise end the string or start an escape: a"b is written as "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Writes just the braced body, without a line feed at the end, so that it can stand directly after
// "slave.pcm".
void write_kaltest(std::ostream& out, const KaltestPcm& k) {
  out << "{\n    type kaltest\n"
      << "    formats " << quoted(k.formats) << "\n"
      << "    rate_min " << k.rate_min << "\n    rate_max " << k.rate_max << "\n"
      << "    channels_min " << k.channels_min << "\n    channels_max " << k.channels_max << "\n"
      << "    period_frames " << k.period_frames << "\n"
      << "    busy_count " << k.busy_count << "\n"
      << "    fail_after_periods " << k.fail_after_periods << "\n"
      << "    paced " << (k.paced ? "true" : "false") << "\n"
      << "    stall_at " << k.stall_at << "\n    stall_ms " << k.stall_ms << "\n";
  if (k.busy_file) out << "    busy_file " << quoted(k.busy_file->string()) << "\n";
  if (k.file) out << "    file " << quoted(k.file->string()) << "\n";
  out << "  }";
}

// Registers the kaltest plugin, then defines hw anew; the "!" makes ALSA replace the stock
// definition instead of merging with it. When both are set, pulse_sink wins over slave; with
// neither, the slave is null.
void write_hw(std::ostream& out, const HwPcm& hw) {
  out << "pcm_type.kaltest { lib " << quoted(KAL_KALTEST_PLUGIN) << " }\n"
      << "pcm.!hw {\n"
      << "  @args [ CARD DEV ]\n"
      << "  @args.CARD { type string }\n"
      << "  @args.DEV { type integer default 0 }\n"
      << "  type file\n"
      << "  slave.pcm ";
  if (hw.pulse_sink)
    out << "{ type pulse device " << quoted(*hw.pulse_sink) << " }";
  else if (hw.slave)
    write_kaltest(out, *hw.slave);
  else
    out << "\"null\"";
  // ALSA joins these strings when the PCM is opened. Opening hw:1,3 gives card1-3.raw, the name
  // hw_capture(dir, 1, 3) builds, so the two must change together.
  out << "\n  file { @func concat strings [ " << quoted((hw.dir / "card").string())
      << " $CARD \"-\" $DEV \".raw\" ] }\n"
      << "  format \"raw\"\n"
      << "}\n";
}

}  // namespace

std::filesystem::path hw_capture(const std::filesystem::path& dir, unsigned card, unsigned device) {
  return dir / ("card" + std::to_string(card) + "-" + std::to_string(device) + ".raw");
}

AlsaConfig::AlsaConfig(const std::filesystem::path& dir, const std::vector<FilePcm>& pcms,
                       const std::optional<HwPcm>& hw) {
  // A new name for every configuration: alsa-lib reads the files again only
  // when the list changes (or a file's time stamp, which may stay the same).
  static std::atomic<unsigned> made{0};
  const auto file = dir / ("asound-" + std::to_string(made++) + ".conf");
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
  if (hw) write_hw(out, *hw);
  // Closing flushes the buffer, so the check below also catches a write that fails only at this
  // point. A throw there leaves the environment as it was.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file.string());
  // Copied before setenv, which may invalidate the pointer from getenv. An unset variable leaves
  // previous_ empty, and the destructor then unsets it instead of setting an empty value.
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
