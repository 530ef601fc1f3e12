// Told the position a time slider was moved to (100 ns units); the player
// page answers by moving the media item there.
#pragma once

#include <cstdint>

class TimeSlider;

class TimeSliderListener {
 public:
  virtual void OnTimeSliderChanged(TimeSlider* slider, int64_t position) = 0;

 protected:
  virtual ~TimeSliderListener() = default;
};
