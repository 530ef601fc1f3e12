// SIGINT and SIGTERM end the host the way "quit" does. The handler only
// notes the signal and makes a descriptor readable; the host's main loop
// watches that descriptor in its wait, so a signal wakes an idle host at
// once and the panel is shut down in order on the host's thread. A second
// signal of the same kind takes its default action (a shutdown that hangs
// can still be ended from the keyboard).
#pragma once

class HostSignals {
 public:
  // Installs the handlers. False (and a message on standard error) when the
  // descriptor cannot be made: the main loop then looks for a signal at
  // every pass.
  static bool Install();
  // Readable once a signal has come; -1 before Install or when it failed.
  static int WakeFd();
  // The first signal that came, 0 for none.
  static int Received();
  // "SIGINT" or "SIGTERM".
  static const char* Name(int signal);
};
