#pragma once
// The Asio pool. Heavy: include only where sockets or timers are used.
#include <boost/asio/io_context.hpp>

namespace kal::platform::runtime {

// The io_context served by the small pool of I/O threads, started on first use.
boost::asio::io_context& io();

}  // namespace kal::platform::runtime
