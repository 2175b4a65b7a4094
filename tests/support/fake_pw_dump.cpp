// A stand-in for pw-dump and pw-cli, steered by the files of the folder named
// by FAKE_PW_DUMP_DIR.
// As pw-dump (any call but set-param):
//   runs         one line per run is appended (the run's pid)
//   sleep        seconds to sleep before answering (to outlive a deadline)
//   status       the exit status (after printing nothing)
//   answer.json  what is printed on standard output: the tools' state
// As pw-cli, called "set-param <id> Profile <json>":
//   calls        its arguments are appended, one line per run, tab-separated
//   cli_sleep    seconds to sleep first
//   cli_error    printed on standard error (with the status below, 0 unless set)
//   cli_status   the exit status; the state is then left unchanged
//   Otherwise the device of id <id> in answer.json gets the profile of that
//   index as its active profile; an unknown id prints pw-cli's own error, with
//   status 0 as pw-cli 0.3.65 does.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string base;

bool read_number(const std::string& name, double& value) {
  std::ifstream in(base + name);
  if (!in) return false;
  in >> value;
  return true;
}

void sleep_for(const std::string& name) {
  double seconds = 0;
  if (read_number(name, seconds)) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string slurp(const std::string& name) {
  std::ifstream in(base + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int set_param(int argc, char** argv) {
  {
    std::ofstream calls(base + "calls", std::ios::app);
    for (int i = 1; i < argc; ++i) calls << (i > 1 ? "\t" : "") << argv[i];
    calls << "\n";
  }
  sleep_for("cli_sleep");
  double status = 0;
  const bool has_status = read_number("cli_status", status);
  if (std::ifstream(base + "cli_error")) std::cerr << slurp("cli_error");
  if (has_status || std::ifstream(base + "cli_error")) return static_cast<int>(status);
  if (argc != 5) return 2;
  auto state = nlohmann::json::parse(slurp("answer.json"));
  const auto args = nlohmann::json::parse(argv[4]);
  const auto id = std::stoll(argv[2]);
  for (auto& element : state) {
    if (!element.contains("id") || element["id"] != id) continue;
    auto& params = element["info"]["params"];
    for (const auto& profile : params["EnumProfile"]) {
      if (profile["index"] == args["index"]) {
        params["Profile"] = nlohmann::json::array({profile});
        std::ofstream(base + "answer.json") << state.dump(2);
        return 0;
      }
    }
    std::cerr << "Error: \"set-param: no profile\"\n";
    return 0;
  }
  std::cerr << "Error: \"set-param: unknown global '" << argv[2] << "'\"\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("FAKE_PW_DUMP_DIR");
  if (dir == nullptr) return 3;
  base = std::string(dir) + "/";
  if (argc > 1 && std::string(argv[1]) == "set-param") return set_param(argc, argv);
  std::ofstream(base + "runs", std::ios::app) << ::getpid() << "\n";
  sleep_for("sleep");
  if (std::ifstream status(base + "status"); status) {
    int code = 1;
    status >> code;
    return code;
  }
  std::cout << slurp("answer.json");
  return 0;
}
