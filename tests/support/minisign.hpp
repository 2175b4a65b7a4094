#pragma once
// Keys and signatures made by Debian's minisign, an independent signer for
// the updater's checks.
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/process.hpp"

namespace kal::test {

struct MinisignKey {
  std::filesystem::path public_file, secret_file;

  // A throwaway key pair without a password in `dir`, files `name`.pub/.sec.
  MinisignKey(const std::filesystem::path& dir, const std::string& name)
      : public_file(dir / (name + ".pub")), secret_file(dir / (name + ".sec")) {
    run({"-G", "-W", "-p", public_file.string(), "-s", secret_file.string()}, dir);
  }

  std::string public_text() const { return read_file(public_file); }
  // The public-key file in Base64 on one line, as a build carries it.
  std::string public_base64() const {
    const auto r = run_process({"/usr/bin/base64", "-w0", public_file.string()}, {"PATH=/usr/bin:/bin"});
    if (r.status != 0) throw std::runtime_error("base64: " + r.err);
    return r.out;
  }

  // The signature file's text for `file`; prehashed unless `legacy`.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment, bool legacy = false) const {
    const auto out = file.string() + ".minisig";
    std::vector<std::string> args = {"-S", "-s", secret_file.string(), "-m", file.string(), "-x", out,
                                     "-t", trusted_comment};
    if (legacy) args.push_back("-l");
    run(args, file.parent_path());
    std::string text = read_file(out);
    std::filesystem::remove(out);
    return text;
  }

 private:
  static void run(std::vector<std::string> args, const std::filesystem::path& home) {
    args.insert(args.begin(), "/usr/bin/minisign");
    const auto r = run_process(args, {"PATH=/usr/bin:/bin", "HOME=" + home.string()});
    if (r.status != 0) throw std::runtime_error("minisign: " + r.err + r.out);
  }
};

}  // namespace kal::test
