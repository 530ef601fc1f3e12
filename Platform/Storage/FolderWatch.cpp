/*
 * Follows a folder tree with one inotify watch per folder and reports what happened as merged
 * change bits. Build makes a fresh descriptor and AddTree fills it; the thread's Run loop drains
 * events, has Translate turn them into bits, and holds these until the burst settles. A moved
 * folder, lost events or the loss of the top folder lead to a new Build. Rescan asks for one
 * through an event and waits for the build counter to move. The folder map and descriptor need no
 * lock: the first Build ends before the thread starts, and later ones run on it.
 */
#include "Platform/Storage/FolderWatch.h"

#include <dirent.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Core/TextCodec.h"
#include "Platform/Net/FdEvent.h"
#include "Platform/Storage/FileChange.h"
#include "Platform/Storage/WatchThread.h"

namespace plat {

namespace {

using SteadyClock = std::chrono::steady_clock;

// IN_CLOSE_WRITE tells of a written file when its writer closes it, not at each write. IN_ONLYDIR
// refuses a path that stopped being a folder after AddTree looked at it.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct WatchedFolder {
  std::string path;
  int depth = 0;
  std::pair<uint64_t, uint64_t> id;  // device, inode
};

uint32_t MillisSince(SteadyClock::time_point then) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - then).count();
  return elapsed < 0 ? 0u : static_cast<uint32_t>(std::min<int64_t>(elapsed, 0x7FFFFFFF));
}

}  // namespace

struct FolderWatch::State {
  std::wstring folder;
  bool recursive = true;

  Callback callback;
  WatchThread thread;
  FdEvent rescan;

  // Rebuild hand-shake between Rescan and the thread.
  std::mutex buildLock;
  std::condition_variable built;
  // Raised under buildLock, so a Rescan that has just tested its condition cannot miss the
  // wake-up.
  std::atomic<uint64_t> builds{0};
  std::atomic<size_t> watched{0};

  // Owned by whichever thread builds: the caller of Start for the first
  // build, the watch's thread afterwards.
  int fd = -1;
  std::map<int, WatchedFolder> folders;  // by watch descriptor
  std::set<std::pair<uint64_t, uint64_t>> seen;
  bool loggedFull = false;

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // stat follows links, so a linked folder is entered too, and the ids in seen end loops. They are
  // tested before inotify_add_watch, which returns the same descriptor for an inode already
  // watched, so that the entry's path and depth would be overwritten. The watch is set before the
  // listing: a sub-folder made in between shows up in the listing, as an event or as both, and
  // seen drops the second.
  void AddTree(const std::string& path, int depth) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    const std::pair<uint64_t, uint64_t> id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    if (seen.count(id) != 0) return;
    if (folders.size() >= kMaxFolders) {
      if (!loggedFull) PlatformLog("FolderWatch: more than %zu folders below %s; the rest is not watched", kMaxFolders, path.c_str());
      loggedFull = true;
      return;
    }
    const int wd = ::inotify_add_watch(fd, path.c_str(), kWatchMask);
    if (wd < 0) {
      if (!loggedFull) PlatformLog("FolderWatch: cannot watch %s (errno %d)", path.c_str(), errno);
      loggedFull = true;
      return;
    }
    folders[wd] = WatchedFolder{path, depth, id};
    seen.insert(id);
    if (!recursive || depth >= kMaxDepth) return;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return;
    // Gathered first so that one directory stream is open at a time, not one per level.
    std::vector<std::string> children;
    while (struct dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      // DT_UNKNOWN comes from file systems that do not fill in the type; the stat in AddTree
      // decides for it and for links.
      if (entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        children.push_back(path + "/" + name);
      }
    }
    ::closedir(dir);
    for (const std::string& child : children) AddTree(child, depth + 1);
  }

  // Drops every watch and watches the tree as it stands now.
  void Build() {
    if (fd >= 0) ::close(fd);
    folders.clear();
    seen.clear();
    loggedFull = false;
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
      PlatformLog("FolderWatch: inotify_init1 failed (errno %d)", errno);
    } else {
      std::string root = ToNativePath(folder);
      while (root.size() > 1 && root.back() == '/') root.pop_back();
      AddTree(root, 0);
    }
    watched = folders.size();
    {
      std::lock_guard<std::mutex> lock(buildLock);
      // Counted even when inotify_init1 failed, so that a waiting Rescan is released; the next
      // Rescan tries again.
      ++builds;
    }
    built.notify_all();
  }

  // Reads what the kernel queued; returns the kinds seen and whether the
  // tree has to be built anew (a folder moved, or events were lost).
  uint32_t Drain(bool* rebuild) {
    alignas(struct inotify_event) char buffer[8192];
    uint32_t changes = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        changes |= Translate(*event, rebuild);
      }
    }
    watched = folders.size();
    return changes;
  }

  uint32_t Translate(const struct inotify_event& event, bool* rebuild) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      *rebuild = true;
      return kFileChangeUpdateFolder;
    }
    const auto found = folders.find(event.wd);
    if ((event.mask & IN_IGNORED) != 0) {
      if (found != folders.end()) {
        // The id is forgotten so that a later folder given the same inode is not taken for one
        // already watched.
        seen.erase(found->second.id);
        if (found->second.depth == 0) *rebuild = true;  // the watched folder itself went
        folders.erase(found);
      }
      return 0;
    }
    if (found == folders.end()) return 0;
    const bool isFolder = (event.mask & IN_ISDIR) != 0;
    const std::string name = event.len > 0 ? std::string(event.name) : std::string();
    uint32_t changes = 0;
    if ((event.mask & IN_CREATE) != 0) {
      changes |= isFolder ? kFileChangeMakeFolder : kFileChangeCreate;
      // AddTree inserts into folders while found is in use, which std::map allows: its iterators
      // outlive an insert.
      if (isFolder && recursive && !name.empty()) AddTree(found->second.path + "/" + name, found->second.depth + 1);
    }
    if ((event.mask & IN_DELETE) != 0) changes |= isFolder ? kFileChangeRemoveFolder : kFileChangeDelete;
    if ((event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) != 0) {
      changes |= isFolder ? kFileChangeRenameFolder : kFileChangeRenameItem;
      // Paths below a moved folder are stale: build the tree anew.
      if (isFolder) *rebuild = true;
    }
    if ((event.mask & IN_CLOSE_WRITE) != 0) changes |= kFileChangeUpdateItem;
    if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0 && found->second.depth == 0) {
      changes |= kFileChangeRemoveFolder;
      *rebuild = true;
    }
    return changes;
  }

  uint32_t Run() {
    SystemThread::SetCurrentName("vela-watch");
    uint32_t pending = 0;
    SteadyClock::time_point first{};
    SteadyClock::time_point last{};
    for (;;) {
      int timeout = -1;
      if (pending != 0) {
        const uint32_t sinceLast = MillisSince(last);
        const uint32_t sinceFirst = MillisSince(first);
        const uint32_t settle = sinceLast >= kSettleMs ? 0 : kSettleMs - sinceLast;
        const uint32_t limit = sinceFirst >= kMaxDelayMs ? 0 : kMaxDelayMs - sinceFirst;
        // With the first change 950 ms ago and the last 20 ms ago, settle is 80 and limit 50, so
        // poll waits 50 ms.
        timeout = static_cast<int>(std::min(settle, limit));
      }
      struct pollfd fds[3] = {{thread.StopEvent().Fd(), POLLIN, 0}, {rescan.Fd(), POLLIN, 0}, {fd, POLLIN, 0}};
      const nfds_t count = fd >= 0 ? 3 : 2;
      const int n = ::poll(fds, count, timeout);
      if (n < 0 && errno != EINTR) {
        PlatformLog("FolderWatch: poll failed (errno %d); the watch ends", errno);
        return 1;
      }
      if (thread.StopEvent().IsSet()) return 0;
      if (n > 0 && rescan.IsSet()) {
        // Reset before Build, so that a request made during the build stays set and causes
        // another.
        rescan.Reset();
        Build();
      }
      // The poll result may belong to a descriptor Build has just replaced; the new one does not
      // block, so Drain returns even if nothing is queued on it.
      if (n > 0 && count == 3 && (fds[2].revents & POLLIN) != 0) {
        bool rebuild = false;
        const uint32_t changes = Drain(&rebuild);
        if (rebuild) Build();
        if (changes != 0) {
          last = SteadyClock::now();
          if (pending == 0) first = last;
          pending |= changes;
        }
      }
      // Tested by the clock, not by a poll timeout, so that a steady stream of events does not
      // keep putting the report off.
      if (pending != 0 && (MillisSince(last) >= kSettleMs || MillisSince(first) >= kMaxDelayMs)) {
        thread.Deliver([&] {
          if (callback) callback(pending);
        });
        pending = 0;
      }
    }
  }
};

std::unique_ptr<FolderWatch> FolderWatch::Start(const std::wstring& folder, bool recursive, Callback callback) {
  auto state = std::make_shared<State>();
  if (!state->thread.Valid() || !state->rescan.Valid()) return nullptr;
  state->folder = folder;
  state->recursive = recursive;
  state->callback = std::move(callback);
  // The first build is done here, so a change made right after Start is
  // seen.
  state->Build();
  // Negative here means inotify itself failed; a missing folder leaves an open descriptor with no
  // watches, and the watch still starts.
  if (state->fd < 0) return nullptr;
  if (!state->thread.Start("FolderWatch", [state]() { return state->Run(); })) return nullptr;
  std::unique_ptr<FolderWatch> watch(new FolderWatch());
  watch->m_state = std::move(state);
  return watch;
}

FolderWatch::~FolderWatch() { Stop(); }

void FolderWatch::Stop() { m_state->thread.Stop("FolderWatch"); }

// Call it from a thread other than the watch's: a callback that did so would wait for itself until
// the time ran out. The target is read before Set (3 builds done, wait for 4); read after, it
// could already count the requested build and wait for one more. A stop event already set ends the
// wait at once.
void FolderWatch::Rescan() {
  const uint64_t target = m_state->builds.load() + 1;
  m_state->rescan.Set();
  std::unique_lock<std::mutex> lock(m_state->buildLock);
  const auto done = [&] { return m_state->builds.load() >= target || m_state->thread.StopEvent().IsSet(); };
  if (!m_state->built.wait_for(lock, std::chrono::milliseconds(kStopTimeoutMs), done)) {
    PlatformLog("FolderWatch: the watch of %s was not rebuilt within %u ms", WideToUtf8(m_state->folder).c_str(),
                kStopTimeoutMs);
  }
}

size_t FolderWatch::WatchedFolders() const { return m_state->watched.load(); }

uint64_t FolderWatch::Builds() const { return m_state->builds.load(); }

}  // namespace plat
