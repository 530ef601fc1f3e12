// Told every level a volume slider takes (0..14), whether the user or the
// owner set it.
#pragma once

#include <cstdint>

class VolumeSlider;

class VolumeSliderListener {
 public:
  virtual void OnVolumeChanged(VolumeSlider* slider, int32_t level) = 0;

 protected:
  virtual ~VolumeSliderListener() = default;
};
