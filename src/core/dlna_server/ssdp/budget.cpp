/*
 * Limits SSDP replies with token buckets, one per source address and one for the total. There is
 * no timer: a bucket's refill is worked out from the time elapsed when take looks at it. take
 * charges both buckets or neither.
 */
#include "core/dlna_server/ssdp/budget.hpp"

#include <algorithm>

#include "core/dlna_server/net.hpp"

namespace kal::core::dlna_server::ssdp {

bool sender_allowed(Ipv4 sender, const std::vector<network_player::interfaces::InterfaceAddress>& networks) {
  return peer_allowed(network_player::ipv4_text(sender), networks);
}

ReplyBudget::ReplyBudget(Limits limits) : limits_(limits) {}

double ReplyBudget::tokens_at(const Bucket& bucket, double rate, double burst, Clock::time_point now) {
  if (now <= bucket.at) return bucket.tokens;
  const double seconds = std::chrono::duration<double>(now - bucket.at).count();
  // At 10 tokens a second and a burst of 20, an empty bucket holds 5 after 0.5 s and stays at 20
  // from 2 s on.
  return std::min(burst, bucket.tokens + seconds * rate);
}

bool ReplyBudget::take(Ipv4 source, Clock::time_point now) {
  if (!started_) {
    // The total starts full at the first call, when the caller's clock is first known.
    total_ = {limits_.total_burst, now};
    started_ = true;
  }
  auto it = sources_.find(source);
  if (it == sources_.end()) {
    if (sources_.size() >= limits_.max_sources) {
      // A source whose bucket has filled up again owes nothing: forgetting
      // it changes no answer.
      std::erase_if(sources_, [&](const auto& entry) {
        return tokens_at(entry.second, limits_.per_source_rate, limits_.per_source_burst, now) >=
               limits_.per_source_burst;
      });
    }
    if (sources_.size() >= limits_.max_sources) return false;
    it = sources_.emplace(source, Bucket{limits_.per_source_burst, now}).first;
  }
  Bucket& own = it->second;
  const double own_tokens = tokens_at(own, limits_.per_source_rate, limits_.per_source_burst, now);
  const double total_tokens = tokens_at(total_, limits_.total_rate, limits_.total_burst, now);
  if (own_tokens < 1 || total_tokens < 1) return false;
  // The stamp never moves back; otherwise the same interval would be credited twice.
  own = {own_tokens - 1, std::max(now, own.at)};
  total_ = {total_tokens - 1, std::max(now, total_.at)};
  return true;
}

}  // namespace kal::core::dlna_server::ssdp
