// The process-wide table from drive-log id to the observers registered for
// that log. Writers of the log's files notify; pages and rows register.
// Works from start-up on; after Destroy every operation does nothing.
#pragma once

#include <cstdint>

#include "VelaPanel/Car/DriveLogChange.h"
#include "VelaPanel/Car/IDriveLogObserver.h"

class DriveLogObserverRegistry {
 public:
  DriveLogObserverRegistry() = delete;

  // Records that the registry was created (once, at start-up).
  static void Create();
  // Shuts the registry down for good and empties it.
  static void Destroy();

  // False for a null observer or after Destroy. Registering twice for one
  // log keeps one entry.
  static bool Register(IDriveLogObserver* observer, int32_t logId);
  static void Unregister(IDriveLogObserver* observer, int32_t logId);
  // Tells every observer of the log, in set order, with the registry lock
  // held; an observer may register or unregister from inside the call.
  // False after Destroy, else true (also when nobody listens).
  static bool Notify(int32_t logId, DriveLogChange change);

  // Tests: back to the state at start-up (not shut down, empty, not created).
  static void ResetForTesting();
};
