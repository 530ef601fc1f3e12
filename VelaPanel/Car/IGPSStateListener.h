// Told by the GPS object after every position update, on the GPS thread,
// with the GPS listener lock held.
#pragma once

class IGPSStateListener {
 public:
  virtual ~IGPSStateListener() = default;
  // False removes this listener from the GPS object's set. A listener must
  // leave that way from inside the call, never through GPS::RemoveListener.
  virtual bool GPSStateChanged() = 0;
};
