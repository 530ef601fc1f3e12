// The reverse geocoder: one HTTP request to the map service per position,
// each reply parsed for the address of its first placemark
// (Response/Placemark/address). Runs in place inside the address job; its
// requests go one after the other on the calling thread.
//
// A position gets no address (a null result, with a log line) when it is
// not a valid position, when the service cannot be reached (no usable IP
// address and the service is not on this machine), when the request fails
// or is answered with a status other than 200, and when the reply is empty,
// larger than kMaxReplyBytes, not well-formed XML (documents declaring
// entities are refused), lacks the element path, or the address is not one
// piece of plain text of at most kMaxAddressLength characters. Once a
// request is given up because the network monitor was released (the
// application shutting down), the remaining positions are not looked up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Net/HTTPResponse.h"
#include "Source/Runtime/RefPtr.h"
#include "VelaPanel/Car/GeocoderResult.h"
#include "VelaPanel/Car/IGoogleMapsGeocoderListener.h"

class GoogleMapsGeocoder : public IBackgroundJob {
 public:
  struct Position {
    double latitude;   // degrees
    double longitude;  // degrees
  };

  static constexpr uint32_t kMaxReplyBytes = 256u * 1024u;
  static constexpr size_t kMaxAddressLength = 512;

  // The listener is not owned; it may be null.
  GoogleMapsGeocoder(IGoogleMapsGeocoderListener* listener, const std::vector<Position>& positions);

  // Looks every position up, then tells the listener. Returns
  // MXP_E_JOB_FINISHED; the geocoder does not delete itself.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  // Hands the listener an empty result vector.
  void releaseJob() override;

  // The address of a 200 reply; null (logged) unless every step succeeds.
  static RefPtr<GeocoderResult> ParseReply(const HTTPResponse& response);
  // "http://<host>/maps/geo?key=<key>&output=xml&sensor=true&q=<lat>,<lon>";
  // false for a position that is not valid.
  static bool BuildUrl(const std::wstring& host, double latitude, double longitude, std::wstring& url);

 private:
  // *shutDown becomes true when the network monitor was released during
  // the request (the application shutting down).
  static RefPtr<GeocoderResult> Lookup(const std::wstring& host, const Position& position, bool* shutDown);

  std::vector<Position> m_positions;
  IGoogleMapsGeocoderListener* m_listener;
};
