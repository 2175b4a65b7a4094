/*
 * Holds one render closure until start() hands it to the shared engine, then keeps the id that
 * attach returned so the destructor can detach that same closure. A destroyed object that never
 * attached has no id and leaves the engine alone.
 */
#include "core/audio_output/shared_stream_output.hpp"

#include "core/audio_output/shared_engine.hpp"

namespace kal::core::audio_output {

// Rate and channel count are copied in the initialiser list, before the body moves pending away.
SharedStreamOutput::SharedStreamOutput(Pending pending, std::string device_name)
    : device_name_(std::move(device_name)),
      sample_rate_(pending.config.rate),
      channels_(pending.config.channels) {
  pending_.emplace(std::move(pending));
}

SharedStreamOutput::~SharedStreamOutput() {
  if (attached_id_) shared_engine::detach(*attached_id_);
}

std::expected<void, AudioOutputError> SharedStreamOutput::start() {
  if (!pending_) return {};
  Pending pending = std::move(*pending_);
  pending_.reset();
  auto id = shared_engine::attach(std::move(pending.host), pending.device, pending.config, device_name_,
                                  std::move(pending.render));
  if (!id) return std::unexpected(id.error());
  attached_id_ = *id;
  return {};
}

}  // namespace kal::core::audio_output
