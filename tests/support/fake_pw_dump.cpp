// A stand-in for pw-dump, steered by the files of the folder named by
// FAKE_PW_DUMP_DIR:
//   runs         one line per run is appended (the run's pid)
//   sleep        seconds to sleep before answering (to outlive a deadline)
//   status       the exit status (after printing nothing)
//   answer.json  what is printed on standard output
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

int main() {
  const char* dir = std::getenv("FAKE_PW_DUMP_DIR");
  if (dir == nullptr) return 3;
  const std::string base = std::string(dir) + "/";
  std::ofstream(base + "runs", std::ios::app) << ::getpid() << "\n";
  if (std::ifstream sleep(base + "sleep"); sleep) {
    int seconds = 0;
    sleep >> seconds;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
  }
  if (std::ifstream status(base + "status"); status) {
    int code = 1;
    status >> code;
    return code;
  }
  std::ifstream answer(base + "answer.json");
  std::ostringstream text;
  text << answer.rdbuf();
  std::cout << text.str();
  return 0;
}
