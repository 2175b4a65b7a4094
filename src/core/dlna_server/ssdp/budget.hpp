#pragma once
// Which senders the search responder answers, and how much: a sender must be
// loopback or on the subnet of an announced address; each source then gets
// about 10 datagrams a second (bursts of 20) and all sources together 200 a
// second. Sources live in a bounded table; a new one finds no room while the
// table is full of active ones, and gets silence. Not synchronised: one
// responder task owns it. The clock is the caller's, so tests drive it.
#include <chrono>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "core/network_player/interfaces.hpp"

namespace kal::core::dlna_server::ssdp {

using network_player::Ipv4;

// Loopback (127/8) or inside the subnet of one of `networks`. Pure.
bool sender_allowed(Ipv4 sender, const std::vector<network_player::interfaces::InterfaceAddress>& networks);

class ReplyBudget {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    double per_source_rate = 10;  // datagrams a second
    double per_source_burst = 20;
    double total_rate = 200;
    double total_burst = 200;
    std::size_t max_sources = 256;
  };

  ReplyBudget() : ReplyBudget(Limits{}) {}
  explicit ReplyBudget(Limits limits);

  // Takes one datagram from the source's and the total budget; false when
  // either is spent (nothing is taken then).
  bool take(Ipv4 source, Clock::time_point now);

  std::size_t sources() const { return sources_.size(); }

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point at{};
  };
  static double tokens_at(const Bucket& bucket, double rate, double burst, Clock::time_point now);

  Limits limits_;
  Bucket total_;
  bool started_ = false;
  std::unordered_map<Ipv4, Bucket> sources_;
};

}  // namespace kal::core::dlna_server::ssdp
