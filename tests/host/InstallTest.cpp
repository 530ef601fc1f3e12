// `cmake --install` into a temporary prefix gives a tree that runs on its
// own: the host through its link in bin, the libraries, Resources and the
// demo content beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/TestSupport.h"

TEST(VelaInstall, TheInstalledTreeRunsFromItsPrefix) {
  testsupport::TempDir dir;
  const std::string prefix = dir.File("prefix");
  std::string out;
  ASSERT_EQ(testsupport::RunCommand(std::string("'") + VELA_CMAKE + "' --install '" + VELA_BUILD_DIR + "' --prefix '" +
                                        prefix + "' 2>&1",
                                    &out),
            0)
      << out;
  const std::string host = prefix + "/bin/vela-host";
  ASSERT_EQ(access(host.c_str(), X_OK), 0) << out;
  const std::filesystem::path folder = std::filesystem::canonical(host).parent_path();
  for (const char* file : {"libVelaPanel.so", "libVelaPlatform.so", "Resources/Strings/en_US.txt",
                           "Resources/WVGA/StretchTemplates.txt", "Resources/QVGA/q_StretchTemplates.txt",
                           "demo/gps/demo-drive.nmea", "demo/music/Demo Drive.m3u",
                           "demo/music-state/settings/state_cache", "demo/music-state/registry.txt"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / file)) << file;
  }

  // Run from elsewhere, with the data beside the installed library (the
  // default), as a user would start it.
  const int code =
      testsupport::RunCommand("cd / && '" + host + "' --headless --frames 1 --seconds 60 2>&1", &out);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("frames drawn: "), std::string::npos) << out;
  // Nothing the panel reads from its folder is missed.
  for (const char* missing : {"CreateFile", "No string file", "No stretch templates", "Unknown template",
                              "Have not been able to load image", "is missing", "cannot"}) {
    EXPECT_EQ(out.find(missing), std::string::npos) << missing << "\n" << out;
  }
}
