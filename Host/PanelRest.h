// Whether the panel is at rest: a pass of its frame loop begun after the
// first look drew nothing (no transition, fade or worker's result under way),
// and no frame came since. An idle loop passes only when woken: the first
// look asks for a pass, and later looks ask again now and then, so that work
// that ends without anything to show still brings the pass that finds it
// over. Host thread only.
#pragma once

#include <chrono>
#include <cstdint>

class PanelRest {
 public:
  // How often a look asks the frame loop for another pass.
  static constexpr std::chrono::milliseconds kAskAgain{200};

  // True once the panel is at rest; call it again and again until then.
  bool Reached();

 private:
  uint64_t m_firstPass = 0;
  std::chrono::steady_clock::time_point m_asked;
};
