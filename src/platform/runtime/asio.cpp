#include "platform/runtime/asio.hpp"

#include <pthread.h>
#include <signal.h>

#include <boost/asio/executor_work_guard.hpp>
#include <exception>
#include <thread>

#include "platform/log/log.hpp"

namespace kal::platform::runtime {
namespace {

constexpr int io_threads = 2;

struct IoPool {
  boost::asio::io_context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};

  IoPool() {
    for (int i = 0; i < io_threads; ++i) {
      std::thread([this] {
        pthread_setname_np(pthread_self(), "kal-io");
        // sendfile has no MSG_NOSIGNAL: a peer that closed mid-body would
        // raise SIGPIPE, whose default ends the process. Blocked here, the
        // call fails with EPIPE and only that connection ends.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
          try {
            context.run();
            return;
          } catch (const std::exception& e) {
            log::error("Tâche interrompue par une exception : {}", e.what());
          } catch (...) {
            log::error("Tâche interrompue par une exception : {}", "panique sans message");
          }
        }
      }).detach();
    }
  }
};

}  // namespace

boost::asio::io_context& io() {
  static auto* pool = new IoPool;  // never destroyed: detached threads use it
  return pool->context;
}

}  // namespace kal::platform::runtime
