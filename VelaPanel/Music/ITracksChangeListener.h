// Told the track count of the folder the folder header shows, when its
// count job reports it.
#pragma once

#include <cstdint>

class ITracksChangeListener {
 public:
  // Render thread.
  virtual void OnTracksChanged(int32_t count) = 0;

 protected:
  virtual ~ITracksChangeListener() = default;
};
