/*
 * Keeps a set of raw observer pointers per log id in one function-local static and takes one lock
 * around every access. Register and Unregister edit a log's set, and Notify calls its members
 * while still holding the lock. Destroy sets a flag that makes all three return early, and
 * ResetForTesting is what clears it. The pointers are not owned, so an observer must unregister
 * before it is destroyed.
 */
#include "VelaPanel/Car/DriveLogObserverRegistry.h"

#include <map>
#include <memory>
#include <set>

#include "Platform/Core/Sync.h"

namespace {
struct Marker {};

struct RegistryState {
  plat::CriticalSection lock;
  std::map<int32_t, std::set<IDriveLogObserver*>> observers;
  bool shuttingDown = false;
  std::unique_ptr<Marker> marker;
};

RegistryState& State() {
  static RegistryState state;  // lives as long as the library
  return state;
}
}  // namespace

void DriveLogObserverRegistry::Create() {
  RegistryState& state = State();
  plat::Lock lock(state.lock);
  if (!state.marker) state.marker = std::make_unique<Marker>();
}

void DriveLogObserverRegistry::Destroy() {
  RegistryState& state = State();
  plat::Lock lock(state.lock);
  state.shuttingDown = true;
  if (state.marker) {
    state.observers.clear();
    state.marker.reset();
  }
}

bool DriveLogObserverRegistry::Register(IDriveLogObserver* observer, int32_t logId) {
  if (observer == nullptr) return false;
  RegistryState& state = State();
  plat::Lock lock(state.lock);
  if (state.shuttingDown) return false;
  state.observers[logId].insert(observer);
  return true;
}

void DriveLogObserverRegistry::Unregister(IDriveLogObserver* observer, int32_t logId) {
  if (observer == nullptr) return;
  RegistryState& state = State();
  plat::Lock lock(state.lock);
  if (state.shuttingDown) return;
  state.observers[logId].erase(observer);
}

bool DriveLogObserverRegistry::Notify(int32_t logId, DriveLogChange change) {
  RegistryState& state = State();
  plat::Lock lock(state.lock);
  if (state.shuttingDown) return false;
  // A copy is walked because an observer may change the set from inside its callback, which could
  // invalidate the iterator of the loop.
  const std::set<IDriveLogObserver*> observers = state.observers[logId];
  for (IDriveLogObserver* observer : observers) observer->DriveLogChanged(logId, change);
  return true;
}

void DriveLogObserverRegistry::ResetForTesting() {
  RegistryState& state = State();
  plat::Lock lock(state.lock);
  state.shuttingDown = false;
  state.observers.clear();
  state.marker.reset();
}
