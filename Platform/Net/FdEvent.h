// A manual-reset event backed by an eventfd, so that a thread can wait for it
// together with a socket in one poll.
#pragma once

namespace plat {

class FdEvent {
 public:
  FdEvent();
  ~FdEvent();
  FdEvent(const FdEvent&) = delete;
  FdEvent& operator=(const FdEvent&) = delete;

  // False when the system refused the descriptor; Set and Reset then do
  // nothing and IsSet is false.
  bool Valid() const { return m_fd >= 0; }
  void Set();
  void Reset();
  bool IsSet() const;
  // Readable (POLLIN) while the event is set.
  int Fd() const { return m_fd; }

 private:
  int m_fd = -1;
};

}  // namespace plat
