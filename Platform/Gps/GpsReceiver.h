// The device's GPS receiver as clients see it: a client opens a session with
// two events, which the receiver sets after every new position and every
// change of the device state; the client then reads the last position and
// the state. Backends: the simulated receiver (SimulatedGps, also fed by the
// NMEA replay) and gpsd through libgps (GpsdReceiver).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "Platform/Core/Sync.h"

namespace plat {

// Bits of GpsPosition::validFields: which fields hold a value.
constexpr uint32_t kGpsValidUtcTime = 0x1;
constexpr uint32_t kGpsValidLatitude = 0x2;
constexpr uint32_t kGpsValidLongitude = 0x4;
constexpr uint32_t kGpsValidSpeed = 0x8;
constexpr uint32_t kGpsValidHeading = 0x10;
constexpr uint32_t kGpsValidAltitude = 0x40;  // above sea level
constexpr uint32_t kGpsValidPdop = 0x100;
constexpr uint32_t kGpsValidHdop = 0x200;
constexpr uint32_t kGpsValidVdop = 0x400;
constexpr uint32_t kGpsValidSatellitesUsed = 0x800;
constexpr uint32_t kGpsValidSatellitesInView = 0x2000;

// One position report. A report without latitude and longitude is a report
// of no fix.
struct GpsPosition {
  uint32_t validFields = 0;
  int64_t utcTimeMs = 0;   // Unix milliseconds of the fix
  double latitude = 0.0;   // degrees, north positive
  double longitude = 0.0;  // degrees, east positive
  float speedKnots = 0.0f;
  float headingDegrees = 0.0f;  // true course
  float altitudeMeters = 0.0f;
  float pdop = 0.0f;
  float hdop = 0.0f;
  float vdop = 0.0f;
  int32_t fixQuality = 0;  // 0 none, 1 GPS, 2 differential, ...
  int32_t fixType = 0;     // 0 unknown, 1 none, 2 two-dimensional, 3 three-dimensional
  int32_t satellitesUsed = 0;
  int32_t satellitesInView = 0;

  bool HasFix() const {
    return (validFields & (kGpsValidLatitude | kGpsValidLongitude)) == (kGpsValidLatitude | kGpsValidLongitude);
  }
};

enum class GpsDeviceStatus : uint32_t { Unknown = 0, Off = 1, Starting = 2, On = 3, Failed = 4 };

struct GpsDeviceState {
  GpsDeviceStatus status = GpsDeviceStatus::Unknown;
  std::wstring name;           // which receiver: "simulated", "gpsd localhost:2947"
  int64_t lastDataUnixMs = 0;  // when the last position arrived, 0 when none did
};

using GpsHandle = uint64_t;  // 0 is none

class GpsReceiver {
 public:
  GpsReceiver();
  virtual ~GpsReceiver();
  GpsReceiver(const GpsReceiver&) = delete;
  GpsReceiver& operator=(const GpsReceiver&) = delete;

  // Opens a session. The events (not owned; may be null) are set after
  // every new position and every device-state change until Close; the
  // state event once at the start, too. 0 (and a system error code in
  // *error) when the receiver cannot be started.
  GpsHandle Open(Event* newLocation, Event* deviceState, uint32_t* error);
  // Ends a session: once it returns, its events are never set again.
  // 0, or kErrorInvalidHandle for a handle that is not open.
  uint32_t Close(GpsHandle handle);
  // The last position. A position older than `maximumAgeMs` (0: any age)
  // reads as no fix: every field invalid. 0, or kErrorInvalidHandle.
  uint32_t GetPosition(GpsHandle handle, GpsPosition* position, uint32_t maximumAgeMs);
  uint32_t GetDeviceState(GpsHandle handle, GpsDeviceState* state);

  size_t OpenSessions() const;

  // The receiver in force: the process's simulated receiver unless another
  // was installed (the host installs gpsd's when asked to).
  static GpsReceiver& Get();
  // Installs a receiver (not owned); nullptr restores the simulated one.
  static void Install(GpsReceiver* receiver);

 protected:
  // Called, one at a time, when the first session opens and when the last
  // one closes; Publish may be called from inside them.
  virtual bool Activate(uint32_t* error);
  virtual void Deactivate();

  // Stores a new position (stamped with the clock's tick) and wakes every
  // session.
  void Publish(const GpsPosition& position);
  // Stores the device state and wakes every session when it changed.
  void PublishStatus(GpsDeviceStatus status);
  void SetDeviceName(const std::wstring& name);

 private:
  struct Session {
    Event* newLocation;
    Event* deviceState;
  };

  std::mutex m_activation;  // Open and Close, one at a time, across Activate/Deactivate
  mutable std::mutex m_lock;  // the sessions, the position and the state
  std::map<GpsHandle, Session> m_sessions;
  GpsHandle m_nextHandle = 1;
  GpsPosition m_position;
  uint32_t m_positionTick = 0;
  bool m_hasPosition = false;
  GpsDeviceState m_state;
};

// Installs a receiver for the lifetime of a scope.
class ScopedGpsReceiver {
 public:
  explicit ScopedGpsReceiver(GpsReceiver* receiver) { GpsReceiver::Install(receiver); }
  ~ScopedGpsReceiver() { GpsReceiver::Install(nullptr); }
  ScopedGpsReceiver(const ScopedGpsReceiver&) = delete;
  ScopedGpsReceiver& operator=(const ScopedGpsReceiver&) = delete;
};

}  // namespace plat
