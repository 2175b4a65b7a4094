// However the program ends, WebKit's web and network processes end with it.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "support/window_harness.hpp"
#include "support/x11.hpp"

namespace kal::test {
namespace {
using namespace std::chrono_literals;

bool is_webkit_helper(const ProcessInfo& p) {
  return p.program == "WebKitWebProcess" || p.program == "WebKitNetworkProcess";
}

std::vector<ProcessInfo> webkit_children(pid_t program) {
  auto children = child_processes(program);
  std::erase_if(children, [](const ProcessInfo& p) { return !is_webkit_helper(p) || p.state == 'Z'; });
  return children;
}

bool both_kinds(const std::vector<ProcessInfo>& helpers) {
  auto has = [&](const char* program) {
    return std::any_of(helpers.begin(), helpers.end(), [&](const ProcessInfo& p) { return p.program == program; });
  };
  return has("WebKitWebProcess") && has("WebKitNetworkProcess");
}

// Gone, a zombie, or its pid taken by another process since.
bool ended(const ProcessInfo& p) {
  const auto now = process_info(p.pid);
  return !now || now->start != p.start || now->state == 'Z';
}

// Still in the process table as a child of its parent, a zombie or not.
bool is_child(const ProcessInfo& p) {
  const auto now = process_info(p.pid);
  return now && now->start == p.start && now->parent == p.parent;
}

// User and system CPU time of a process in clock ticks; 0 when it is gone.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the name: state is field 3, utime 14, stime 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

std::string describe(const std::vector<ProcessInfo>& list) {
  std::string out;
  for (const auto& p : list) out += p.program + " " + std::to_string(p.pid) + " (" + p.state + "); ";
  return out;
}

enum class Way { sigterm, sigterm_busy_page, sigint, close_button, page_close, restart };

class ExitWindow : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    try {
      harness_ = std::make_unique<WindowHarness>();
    } catch (const std::exception& e) {
      FAIL() << "the window did not start: " << e.what();
    }
    ASSERT_TRUE(harness_->wait_for_script("return document.readyState === 'complete' && !!window.__KV_IPC__", 60s))
        << harness_->environment().logs();
    program_ = harness_->program_pid();
    ASSERT_GT(program_, 0);
    program_info_ = process_info(program_).value();
    ASSERT_TRUE(wait_until([&] { return both_kinds(helpers_ = webkit_children(program_)); }, 60s, 100ms))
        << describe(child_processes(program_));
  }
  void TearDown() override {
    if (HasFailure() && harness_) std::cerr << harness_->environment().logs();
    // Nothing of a failed case lingers into the next one.
    if (!ended(program_info_)) ::kill(program_, SIGKILL);
    for (const auto& p : still_running(helpers_)) ::kill(p.pid, SIGKILL);
    harness_.reset();
  }

  // True once every one of `list` has ended, within 60 s.
  static bool all_end(const std::vector<ProcessInfo>& list) {
    return wait_until([&] { return std::all_of(list.begin(), list.end(), ended); }, 60s, 100ms);
  }
  static std::vector<ProcessInfo> still_running(std::vector<ProcessInfo> list) {
    std::erase_if(list, ended);
    return list;
  }

  // A command of the page, sent once the script has answered: the program
  // may end before any answer of the command.
  void post(const std::string& name) {
    try {
      harness_->session().execute(
          "const name = arguments[0];"
          "setTimeout(() => window.__KV_IPC__.invoke(name, {}).catch(() => {}), 0); return true;",
          Json::array({name}));
    } catch (const WebDriverError&) {
      // The program ended before the driver had the script's answer.
    }
  }

  std::unique_ptr<WindowHarness> harness_;
  pid_t program_ = -1;
  ProcessInfo program_info_;
  std::vector<ProcessInfo> helpers_;
};

TEST_P(ExitWindow, TheWebKitProcessesEndWithTheProgram) {
  switch (GetParam()) {
    case Way::sigterm:
      ASSERT_EQ(::kill(program_, SIGTERM), 0);
      break;
    case Way::sigterm_busy_page: {
      // A page stuck in a script answers nothing; the signal must still end it.
      // The loop starts well after the answer has left the page (a loop that
      // starts at once can hold the answer back), and the signal goes once the
      // web process is seen spinning.
      harness_->session().execute_async(
          "arguments[arguments.length - 1](true); setTimeout(() => { for (;;) {} }, 500);");
      const auto web = std::find_if(helpers_.begin(), helpers_.end(),
                                    [](const ProcessInfo& p) { return p.program == "WebKitWebProcess"; });
      ASSERT_NE(web, helpers_.end());
      const long before = cpu_ticks(web->pid);
      ASSERT_TRUE(wait_until([&] { return cpu_ticks(web->pid) - before >= 50; }, 60s, 50ms))
          << "the page never started its loop";
      ASSERT_EQ(::kill(program_, SIGTERM), 0);
      break;
    }
    case Way::sigint:
      ASSERT_EQ(::kill(program_, SIGINT), 0);
      break;
    case Way::close_button: {
      X11Display x(harness_->environment().display());
      const auto window = x.window_titled("Kalvestra");
      ASSERT_TRUE(window);
      x.request_close(*window);
      break;
    }
    case Way::page_close:
      post("plugin:window|close");
      break;
    case Way::restart: {
      post("plugin:process|restart");
      EXPECT_TRUE(all_end(helpers_)) << "left running: " << describe(still_running(helpers_));
      // The same process runs the program again, with helpers of its own.
      std::vector<ProcessInfo> fresh;
      ASSERT_TRUE(wait_until(
          [&] {
            fresh = webkit_children(program_);
            std::erase_if(fresh, [&](const ProcessInfo& p) {
              return std::any_of(helpers_.begin(), helpers_.end(),
                                 [&](const ProcessInfo& old) { return old.pid == p.pid && old.start == p.start; });
            });
            return both_kinds(fresh);
          },
          60s, 100ms))
          << describe(child_processes(program_));
      EXPECT_FALSE(ended(program_info_));
      // The old helpers are its children still: it reaps them.
      EXPECT_TRUE(wait_until([&] { return std::none_of(helpers_.begin(), helpers_.end(), is_child); }, 60s, 100ms))
          << describe(child_processes(program_));
      helpers_ = fresh;
      ASSERT_EQ(::kill(program_, SIGTERM), 0);
      break;
    }
  }
  EXPECT_TRUE(all_end(helpers_)) << "left running: " << describe(still_running(helpers_));
  EXPECT_TRUE(wait_until([&] { return ended(program_info_); }, 60s, 100ms)) << "the program did not end";
  // A signal ends the program through its exit steps, not by the default action.
  const std::string log = read_file(harness_->environment().app_data_dir() / "logs/kalvestra.log");
  const Way way = GetParam();
  const int signal = way == Way::sigint ? SIGINT : SIGTERM;
  if (way != Way::close_button && way != Way::page_close) {
    EXPECT_NE(log.find("signal " + std::to_string(signal) + " received, the application ends"), std::string::npos)
        << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ExitWindow,
                         ::testing::Values(Way::sigterm, Way::sigterm_busy_page, Way::sigint, Way::close_button,
                                           Way::page_close, Way::restart),
                         [](const ::testing::TestParamInfo<Way>& info) -> std::string {
                           switch (info.param) {
                             case Way::sigterm: return "Sigterm";
                             case Way::sigterm_busy_page: return "SigtermWithABusyPage";
                             case Way::sigint: return "Sigint";
                             case Way::close_button: return "CloseButton";
                             case Way::page_close: return "PageClose";
                             case Way::restart: return "Restart";
                           }
                           return "?";
                         });

}  // namespace
}  // namespace kal::test
