// Told the geocoder's results: one element per requested position, in
// request order; an element is null when that request gave no address.
#pragma once

#include <vector>

#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Car/GeocoderResult.h"

class IGoogleMapsGeocoderListener {
 public:
  virtual ~IGoogleMapsGeocoderListener() = default;
  virtual void OnGeocoderResults(std::vector<RefPtr<GeocoderResult>> results) = 0;
};
