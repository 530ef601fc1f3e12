/*
 * Runs posted tasks one at a time, in posting order, on a single detached thread. Post appends
 * under the queue's lock and wakes the thread, which takes out the front task and runs it.
 * WaitForPosted relies on that order: it posts a marker task and waits for it.
 */
#include "Platform/Media/MediaWorker.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Core/Sync.h"
#include "Platform/Core/SystemThread.h"

namespace plat {
namespace {

struct Queue {
  std::mutex lock;
  std::condition_variable posted;
  std::deque<MediaWorker::Task> tasks;
  std::thread::id thread;
};

// Made with the first task and never freed: the thread waits on it to the
// process's end.
Queue& TheQueue() {
  static Queue* queue = [] {
    auto* made = new Queue();
    std::thread worker([made]() {
      SystemThread::SetCurrentName("vela-media");
      {
        // Locked because another thread may be reading the id in IsCurrentThread; until it is set,
        // it matches no running thread.
        std::lock_guard<std::mutex> lock(made->lock);
        made->thread = std::this_thread::get_id();
      }
      for (;;) {
        MediaWorker::Task task;
        {
          std::unique_lock<std::mutex> lock(made->lock);
          made->posted.wait(lock, [made] { return !made->tasks.empty(); });
          task = std::move(made->tasks.front());
          made->tasks.pop_front();
        }
        // Runs with the lock released, so a task may itself call Post or IsCurrentThread without
        // deadlocking.
        task();
      }
    });
    worker.detach();
    return made;
  }();
  return *queue;
}

}  // namespace

void MediaWorker::Post(Task task) {
  Queue& queue = TheQueue();
  {
    std::lock_guard<std::mutex> lock(queue.lock);
    queue.tasks.push_back(std::move(task));
  }
  queue.posted.notify_one();
}

bool MediaWorker::WaitForPosted(uint32_t timeoutMs) {
  if (IsCurrentThread()) return true;
  // Shared with the marker, which may still run after a time-out has sent the caller on.
  auto done = std::make_shared<Event>(true, false);
  Post([done]() { done->Set(); });
  return done->Wait(timeoutMs);
}

bool MediaWorker::IsCurrentThread() {
  Queue& queue = TheQueue();
  std::lock_guard<std::mutex> lock(queue.lock);
  return queue.thread == std::this_thread::get_id();
}

}  // namespace plat
