/*
 * Parses a recorded track once into a list of epochs, then hands them one by one to the simulated
 * receiver. Loading fills local variables first and swaps them in under m_stepLock. Step takes one
 * epoch under the same lock and publishes it. The thread made by Start repeats Step at the given
 * pace, waiting on the stop event and the receiver's started event together, so Stop can end it in
 * either state.
 */
#include "Platform/Gps/NmeaReplay.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Gps/NmeaParser.h"
#include "Platform/Gps/SimulatedGps.h"

namespace plat {

NmeaReplay::NmeaReplay(SimulatedGps& target) : m_target(target) {}

NmeaReplay::~NmeaReplay() { Stop(); }

bool NmeaReplay::Load(const std::string& path) {
  // Size and kind are checked before reading: a huge file, or a device or
  // pipe that never ends, is never read into memory.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    PlatformLog("NMEA replay: cannot read %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    PlatformLog("NMEA replay: %s is not a file", path.c_str());
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    PlatformLog("NMEA replay: %s is larger than %zu bytes", path.c_str(), kMaxFileSize);
    return false;
  }
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    PlatformLog("NMEA replay: cannot read %s", path.c_str());
    return false;
  }
  // It may have grown since.
  if (text.size() > kMaxFileSize) {
    PlatformLog("NMEA replay: %s is larger than %zu bytes", path.c_str(), kMaxFileSize);
    return false;
  }
  LoadText(text);
  return true;
}

void NmeaReplay::LoadText(const std::string& text) {
  NmeaParser parser;
  std::vector<GpsPosition> epochs;
  size_t skipped = 0;
  size_t lineNumber = 0;
  size_t start = 0;
  GpsPosition epoch;
  while (start < text.size()) {
    // A last line without '\n' ends at the end of the text; start then lies past it and the loop
    // stops.
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    ++lineNumber;
    std::string reason;
    const NmeaParser::Result result = parser.Feed(text.substr(start, end - start), &reason);
    if (result == NmeaParser::Result::BadChecksum || result == NmeaParser::Result::Malformed) {
      ++skipped;
      PlatformLog("NMEA replay: line %zu skipped: %s", lineNumber, reason.c_str());
    }
    while (parser.TakeEpoch(&epoch)) epochs.push_back(epoch);
    start = end + 1;
  }
  while (parser.Finish(&epoch)) epochs.push_back(epoch);
  std::lock_guard<std::mutex> lock(m_stepLock);
  m_epochs = std::move(epochs);
  m_skipped = skipped;
  m_next = 0;
}

size_t NmeaReplay::EpochCount() const { return m_epochs.size(); }

size_t NmeaReplay::SkippedLines() const { return m_skipped; }

bool NmeaReplay::Step() {
  GpsPosition epoch;
  {
    std::lock_guard<std::mutex> lock(m_stepLock);
    // With 3 epochs, the fourth call returns false and rewinds, and the fifth publishes the first
    // epoch again.
    if (m_next >= m_epochs.size()) {
      m_next = 0;
      return false;
    }
    epoch = m_epochs[m_next++];
  }
  // The copy is published after the lock is released, so nothing that runs during publishing holds
  // up m_stepLock.
  m_target.InjectFix(epoch);
  return true;
}

bool NmeaReplay::Start(uint32_t paceMs, bool loop) {
  // Also clears away a thread that ended by itself, for which m_thread is still set.
  Stop();
  if (m_epochs.empty()) return false;
  // Stop leaves the event set; without the reset a new thread would return at its first wait.
  m_stop.Reset();
  uint32_t error = 0;
  if (paceMs == 0) paceMs = 1;
  m_thread = SystemThread::Start([this, paceMs, loop]() { return Run(paceMs, loop); }, &error);
  if (m_thread == nullptr) {
    PlatformLog("NMEA replay: cannot start its thread (error %u)", error);
    return false;
  }
  return true;
}

uint32_t NmeaReplay::Run(uint32_t paceMs, bool loop) {
  plat::SystemThread::SetCurrentName("host-nmea");
  for (;;) {
    // Nothing is published while the receiver is stopped: the track goes on
    // where it was when a client starts it again.
    if (Event::WaitForAny({&m_stop, &m_target.Started()}, kInfinite) != 1) return 0;
    if (!Step()) {
      // The failed Step has rewound the cursor, so when looping the second call publishes the
      // first epoch without an extra pause.
      if (!loop || !Step()) return 0;
    }
    if (m_stop.Wait(paceMs)) return 0;
  }
}

void NmeaReplay::Stop() {
  if (m_thread == nullptr) return;
  m_stop.Set();
  m_thread->Wait(kInfinite);
  m_thread.reset();
}

bool NmeaReplay::IsRunning() const { return m_thread != nullptr && !m_thread->HasEnded(); }

}  // namespace plat
