/*
 * Answers audio device queries from plain data: a test fills in FakeDevice values, adds them to
 * the host, and sets the public fields for the rest. Each FakeDeviceHandle answers from its own
 * stored FakeDevice and turns an empty optional into a failure. The host reads its fields at the
 * time of the call, so a change made between two calls shows in the second.
 */
#pragma once
// A host of the audio seam whose devices and answers are set by the test. It
// builds no streams.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/host.hpp"

namespace kal::test {

struct FakeDevice {
  std::optional<platform::audio::DeviceDescription> description;    // none: cannot be read
  std::optional<std::vector<platform::audio::ConfigRange>> ranges{};  // none: cannot be had
  std::optional<platform::audio::DeviceConfig> default_config{};    // none: not available
  bool output = true;
};

class FakeDeviceHandle final : public platform::audio::DeviceHandle {
 public:
  explicit FakeDeviceHandle(FakeDevice device) : device_(std::move(device)) {}
  Result<platform::audio::DeviceDescription> description() const override {
    if (!device_.description) return fail("no description");
    return *device_.description;
  }
  bool supports_output() const override { return device_.output; }
  Result<std::vector<platform::audio::ConfigRange>> output_configs() const override {
    // An optional that holds an empty vector is a success with no ranges; the failure needs the
    // optional itself to be empty.
    if (!device_.ranges) return fail("no configurations");
    return *device_.ranges;
  }
  Result<platform::audio::DeviceConfig> default_output_config() const override {
    if (!device_.default_config) return fail("no default configuration");
    return *device_.default_config;
  }

 private:
  FakeDevice device_;
};

class FakeHost final : public platform::audio::Host {
 public:
  platform::audio::HostKind host_kind = platform::audio::HostKind::SoundServer;
  std::vector<platform::audio::OutputDevice> listed;
  std::optional<std::string> devices_error;  // devices() fails with it
  // Independent of the list: add() does not touch it, so a test that wants a default assigns one,
  // for instance the value add() returned.
  platform::audio::OutputDevice default_device;

  // Adds a device to the list; returns it.
  platform::audio::OutputDevice add(FakeDevice device) {
    listed.emplace_back(std::make_shared<FakeDeviceHandle>(std::move(device)));
    return listed.back();
  }

  platform::audio::HostKind kind() const override { return host_kind; }
  Result<std::vector<platform::audio::OutputDevice>> devices() override {
    // The error wins over the list even when devices were added; resetting it brings the list
    // back.
    if (devices_error) return fail(*devices_error);
    return listed;
  }
  platform::audio::OutputDevice default_output_device() override { return default_device; }
  Result<std::unique_ptr<platform::audio::OutputStream>> build_output_stream(
      const platform::audio::OutputDevice&, const platform::audio::StreamConfig&,
      platform::audio::DataCallback, platform::audio::ErrorCallback) override {
    return fail("the fake host builds no streams");
  }
};

}  // namespace kal::test
