#include "Platform/Core/SpecialFolders.h"

#include <glib.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"

namespace plat {
namespace {

std::mutex g_lock;
bool g_overridden = false;
std::string g_home;
std::string g_music;

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string UserHome() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_overridden) return g_home;
  }
  const gchar* home = g_get_home_dir();
  return home != nullptr ? WithoutTrailingSlashes(home) : std::string();
}

// The desktop's music folder as the user-dirs file names it (GLib reads
// it); none set, or set to the home itself (the folder switched off):
// ~/Music.
std::string DesktopMusic(const std::string& home) {
  std::string music;
  bool overridden = false;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_overridden) {
      overridden = true;
      music = g_music;
    }
  }
  if (!overridden) {
    // GLib owns this string, so it is copied and not freed.
    const gchar* dir = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
    if (dir != nullptr) music = dir;
  }
  music = WithoutTrailingSlashes(music);
  if (music.empty() || music == home) music = home + "/Music";
  return music;
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath fails for a missing path; the path is then compared as written, less its trailing
  // slashes.
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : WithoutTrailingSlashes(path);
}

std::wstring DeviceForm(const std::string& linuxPath) {
  std::wstring path = Utf8ToWide(linuxPath);
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

}  // namespace

bool SpecialFolders::DeviceIsUserHome() {
  const std::wstring root = Environment::DeviceRoot();
  const std::string home = UserHome();
  if (root.empty() || home.empty()) return false;
  return RealPath(ToNativePath(root)) == RealPath(home);
}

std::wstring SpecialFolders::MyMusic() {
  std::wstring root = Environment::DeviceRoot();
  for (wchar_t& c : root) {
    if (c == L'/') c = L'\\';
  }
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  // A root of slashes alone is empty by now and counts as no root.
  if (root.empty()) return std::wstring();
  if (DeviceIsUserHome()) return DeviceForm(DesktopMusic(UserHome()));
  return root + L"\\My Documents\\My Music";
}

void SpecialFolders::SetUserFoldersForTesting(const std::string& home, const std::string& music) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_overridden = true;
  g_home = WithoutTrailingSlashes(home);
  g_music = music;
}

void SpecialFolders::ResetUserFoldersForTesting() {
  std::lock_guard<std::mutex> lock(g_lock);
  g_overridden = false;
  g_home.clear();
  g_music.clear();
}

}  // namespace plat
