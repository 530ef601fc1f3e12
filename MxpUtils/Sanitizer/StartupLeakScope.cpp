// Linked into every executable of the sanitizer build.
//
// Blocks that shared libraries allocate while they are initialised, before
// main, are theirs for the whole process, and some are dropped on purpose:
// GLib keeps its quark names in one array that it replaces, without freeing
// the first one, once more than 2048 quarks exist (as they do when many
// GStreamer plug-ins are registered). The leak checker would report that
// block at every exit of a process that played media.
//
// The executable's pre-init step runs before the constructor of any library
// it loads, and its own constructors after theirs: allocations in between are
// not tracked as possible leaks. Everything after start-up is checked as
// before, dlopened libraries included.
#include <sanitizer/lsan_interface.h>

namespace {

void StopTrackingLeaksWhileLibrariesStart(int, char**, char**) { __lsan_disable(); }

__attribute__((constructor)) void TrackLeaksOnceLibrariesHaveStarted() { __lsan_enable(); }

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const kStopTrackingLeaksWhileLibrariesStart)(
    int, char**, char**) = StopTrackingLeaksWhileLibrariesStart;
