// Told when night mode starts (true) or ends (false). Called with the
// night-mode manager's lock held, on the background worker or the UI
// thread: a listener only records the new state.
#pragma once

class INightModeListener {
 public:
  virtual ~INightModeListener() = default;
  virtual void OnNightModeChanged(bool night) = 0;
};
