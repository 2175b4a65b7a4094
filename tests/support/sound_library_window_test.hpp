#pragma once
// A library window suite whose played tracks sound on a PulseAudio null sink of its own,
// so no playback error covers the page under test.
#include <exception>
#include <iostream>
#include <vector>

#include "support/library_window_test.hpp"
#include "support/sound_server.hpp"

namespace kal::test {

template <class Suite>
class SoundLibraryWindowTest : public LibraryWindowTest<Suite> {
 protected:
  static void SetUpTestSuite() {
    try {
      sound_ = new SoundServer(SoundServerKind::PulseAudio,
                               std::vector<NullSink>{{"suite", "Suite Sink", "Kal", 48000}});
      sound_->set_default_sink("suite");
    } catch (const std::exception& e) {
      std::cerr << "no sound server: " << e.what() << "\n";
    }
    LibraryWindowTest<Suite>::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    LibraryWindowTest<Suite>::TearDownTestSuite();
    delete sound_;
    sound_ = nullptr;
  }

  static inline SoundServer* sound_ = nullptr;
};

}  // namespace kal::test
