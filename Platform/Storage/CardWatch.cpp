/*
 * Turns two kernel event sources, an inotify watch on the card folder's parent and the mount
 * table, into one plain "look again" callback. Start splits the folder into parent path and leaf
 * name, opens both sources and hands a shared State to a thread; one working source is enough. The
 * thread's loop polls both next to a stop event, filters the folder events by name and passes on
 * what is left. Start fills the State before the thread begins; after that the loop alone changes
 * the descriptors and the watched flag until the State is destroyed.
 */
#include "Platform/Storage/CardWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Platform/Core/CharClass.h"
#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Storage/WatchThread.h"

namespace plat {

namespace {

constexpr uint32_t kParentMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr char kMountTable[] = "/proc/self/mountinfo";

}  // namespace

// Owned jointly by the CardWatch and the thread's function, so a thread that outlives its
// CardWatch still has valid descriptors; they are closed when the last owner lets go.
struct CardWatch::State {
  std::wstring name;  // the card folder's own name
  std::string parent;

  Callback callback;
  WatchThread thread;
  int inotifyFd = -1;
  int mountsFd = -1;
  bool parentWatched = false;

  ~State() {
    if (inotifyFd >= 0) ::close(inotifyFd);
    if (mountsFd >= 0) ::close(mountsFd);
  }

  // Reads what the kernel queued; whether any of it may be the card's
  // folder coming or going. Names are matched without regard to case, as
  // device paths are.
  bool DrainParent() {
    alignas(struct inotify_event) char buffer[8192];
    bool relevant = false;
    for (;;) {
      const ssize_t n = ::read(inotifyFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Records vary in length: each is the fixed header plus len bytes of padded name, so the
      // next one starts after both.
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        // A deleted parent gives IN_DELETE_SELF and then IN_IGNORED; clearing the flag keeps the
        // second from being logged again.
        if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0 && parentWatched) {
          PlatformLog("CardWatch: %s went; only the mount table is watched now", parent.c_str());
          parentWatched = false;
          relevant = true;
        }
        // An overflow means lost events, and the card's may be among them, so it counts as a
        // change.
        if ((event->mask & IN_Q_OVERFLOW) != 0) relevant = true;
        if (event->len > 0 && EqualsNoCase(Utf8ToWide(event->name), name)) relevant = true;
      }
    }
    return relevant;
  }

  void GiveUp(int* fd, const char* what) {
    PlatformLog("CardWatch: %s can no longer be watched", what);
    ::close(*fd);
    *fd = -1;
  }

  uint32_t Run() {
    SystemThread::SetCurrentName("vela-card");
    for (;;) {
      // A descriptor that is not there (-1) is passed over by poll. The
      // mount table tells a change by POLLPRI (and POLLERR).
      struct pollfd fds[3] = {{thread.StopEvent().Fd(), POLLIN, 0}, {inotifyFd, POLLIN, 0}, {mountsFd, POLLPRI, 0}};
      const int n = ::poll(fds, 3, -1);
      if (n < 0 && errno != EINTR) {
        PlatformLog("CardWatch: poll failed (errno %d); the watch ends", errno);
        return 1;
      }
      if (thread.StopEvent().IsSet()) return 0;
      if (n <= 0) continue;
      // DrainParent stands before the mount test so that the queue is emptied even when both
      // sources fire; left unread, it would make the next poll return at once.
      bool changed = (fds[1].revents & POLLIN) != 0 && DrainParent();
      changed = changed || (fds[2].revents & (POLLPRI | POLLERR)) != 0;
      // A descriptor the system gave up is no longer waited on, so that
      // the loop does not spin on it.
      if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) GiveUp(&inotifyFd, "the folder above the card");
      if ((fds[2].revents & (POLLHUP | POLLNVAL)) != 0) GiveUp(&mountsFd, "the mount table");
      if (changed) {
        thread.Deliver([this] {
          if (callback) callback();
        });
      }
    }
  }
};

std::unique_ptr<CardWatch> CardWatch::Start(const std::wstring& folder, Callback callback) {
  auto state = std::make_shared<State>();
  if (!state->thread.Valid()) return nullptr;
  std::string native = ToNativePath(folder);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // "/mnt/card" has its last slash at 4 and gives the parent "/mnt"; "/card" has it at 0 and gives
  // "/"; a bare "card" gives ".".
  const size_t slash = native.find_last_of('/');
  state->parent = slash == std::string::npos ? std::string(".")
                  : slash == 0                ? std::string("/")
                                              : native.substr(0, slash);
  std::wstring name = folder;
  while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
  const size_t separator = name.find_last_of(L"\\/");
  state->name = separator == std::wstring::npos ? name : name.substr(separator + 1);
  state->callback = std::move(callback);

  state->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotifyFd < 0) {
    PlatformLog("CardWatch: inotify_init1 failed (errno %d)", errno);
  } else if (::inotify_add_watch(state->inotifyFd, state->parent.c_str(), kParentMask) < 0) {
    PlatformLog("CardWatch: cannot watch %s (errno %d)", state->parent.c_str(), errno);
  } else {
    state->parentWatched = true;
  }
  state->mountsFd = ::open(kMountTable, O_RDONLY | O_CLOEXEC);
  if (state->mountsFd < 0) PlatformLog("CardWatch: cannot watch the mount table (errno %d)", errno);
  // After a failed inotify_add_watch the descriptor stays open but silent, and the mount table
  // alone carries the watch.
  if (!state->parentWatched && state->mountsFd < 0) return nullptr;

  if (!state->thread.Start("CardWatch", [state]() { return state->Run(); })) return nullptr;
  std::unique_ptr<CardWatch> watch(new CardWatch());
  watch->m_state = std::move(state);
  return watch;
}

CardWatch::~CardWatch() { Stop(); }

void CardWatch::Stop() { m_state->thread.Stop("CardWatch"); }

}  // namespace plat
