// What a shutdown leaves to work that did not end in time (a background
// step, a UI task): that work is counted while it runs, and the objects it
// may use are never freed. Kept objects stay reachable from here to the end
// of the process, so that leak checkers do not count them as lost.
#pragma once

#include <cstddef>
#include <cstdint>

namespace MxpKeepAlive {

// Keeps `object` (any pointer; null is ignored) to the end of the process.
void Keep(const void* object);
// How many objects have been kept.
size_t Count();

// A step or task that a shutdown stopped waiting for begins, or ends.
void LeftRunningBegins();
void LeftRunningEnds();
// How many such steps and tasks run now: while any does, the shutdown frees
// nothing they may reach (the application, the UI, the process's services).
uint32_t LeftRunning();

}  // namespace MxpKeepAlive
