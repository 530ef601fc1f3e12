// Replays a recorded NMEA track into a simulated receiver: one epoch (one
// fix time) per step, on a thread of its own at a fixed pace while the
// receiver is started, or step by step. Sentences that do not read (bad checksum, truncated, bad fields) are
// skipped with a diagnostic line naming the line number.
//
// The host starts the demo track with:
//   plat::NmeaReplay replay(plat::SimulatedGps::Instance());
//   if (replay.Load(path)) replay.Start(1000, true);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Platform/Gps/GpsReceiver.h"

namespace plat {

class SimulatedGps;
class SystemThread;

class NmeaReplay {
 public:
  // Largest file read.
  static constexpr size_t kMaxFileSize = 16u * 1024u * 1024u;

  explicit NmeaReplay(SimulatedGps& target);
  ~NmeaReplay();  // stops the thread
  NmeaReplay(const NmeaReplay&) = delete;
  NmeaReplay& operator=(const NmeaReplay&) = delete;

  // Reads the track (replacing one read before); false when the file cannot
  // be read or is too large. Not while the replay runs.
  bool Load(const std::string& path);
  void LoadText(const std::string& text);
  size_t EpochCount() const;
  // Lines skipped by the last load.
  size_t SkippedLines() const;

  // Publishes the next epoch; false after the last one (the next Step
  // starts over).
  bool Step();
  // Publishes an epoch every `paceMs` on a thread until Stop, from the start
  // again after the last one when `loop`, else ending there; only while the
  // receiver is started (a session is open), the thread sleeping otherwise.
  // False when there is nothing to replay or the thread cannot start. A pace
  // of 0 is taken as 1 ms.
  bool Start(uint32_t paceMs, bool loop);
  void Stop();
  bool IsRunning() const;

 private:
  uint32_t Run(uint32_t paceMs, bool loop);

  SimulatedGps& m_target;
  std::vector<GpsPosition> m_epochs;
  size_t m_skipped = 0;
  std::mutex m_stepLock;  // the cursor
  size_t m_next = 0;
  Event m_stop{true, false};
  std::shared_ptr<SystemThread> m_thread;
};

}  // namespace plat
