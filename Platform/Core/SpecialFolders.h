// The special-folder lookup: where the user's own folders lie on this
// device. On the demo device (and in tests) they are the device's folders
// under the device root; when the device root is the user's real home, the
// desktop's folders (the XDG user directories) are used instead.
#pragma once

#include <string>

namespace plat {

class SpecialFolders {
 public:
  SpecialFolders() = delete;

  // The My Music folder in device form (backslashes, none at the end):
  // on the user's home the desktop's music folder (XDG_MUSIC_DIR, else
  // ~/Music), elsewhere <device root>\My Documents\My Music. Empty without
  // a device root. The folder is not made here.
  static std::wstring MyMusic();
  // Whether the device root is the user's home folder: the host runs on the
  // user's real home rather than on a demo device.
  static bool DeviceIsUserHome();

  // Tests: stand-ins for the user's home and the desktop's music folder
  // (empty `music`: none is set); Reset goes back to the real ones.
  static void SetUserFoldersForTesting(const std::string& home, const std::string& music);
  static void ResetUserFoldersForTesting();
};

}  // namespace plat
