// The media framework's own thread. It starts the framework (its first task,
// MediaRuntime::Start) and then makes, in the order they are asked for, the
// pipelines' state changes and the seeks and settings that must come in
// order with them, for the players and media graphs. Their owners (the UI
// thread and the player thread among them) only post the work and go on: a
// state change waits for the framework's streaming threads, opening an audio
// output probes for sound servers, and the first start with a new plugin
// registry scans every plugin; each takes seconds on a busy machine.
//
// One thread for the process, started with the first task and left running
// to the process's end, as the framework itself is. A task keeps alive what
// it uses (it holds shared pointers).
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

class MediaWorker {
 public:
  using Task = std::function<void()>;

  MediaWorker() = delete;

  // Queues the task after those posted before it.
  static void Post(Task task);
  // Waits until every task posted before the call has run: true, or false
  // when the time-out passed first. True at once on the worker itself.
  static bool WaitForPosted(uint32_t timeoutMs);
  // True on the worker's thread.
  static bool IsCurrentThread();
};

}  // namespace plat
