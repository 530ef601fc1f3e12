// scripts/install-deps on releases that name packages differently: run
// against stand-ins for dpkg-query, apt-cache and apt-get that answer as
// the release's apt does, it asks apt-get only for names apt knows there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Core/Paths.h"
#include "support/TestSupport.h"

namespace {
// dpkg-query: every package or none is installed (FAKE_INSTALLED).
// apt-cache policy: a candidate for every name but those in FAKE_UNKNOWN.
// apt-get: its arguments into FAKE_LOG, one call a line. sudo runs its
// command.
const struct {
  const char* name;
  const char* text;
} kStandIns[] = {
    {"dpkg-query", "#!/bin/sh\n[ \"$FAKE_INSTALLED\" = all ] && echo 'install ok installed' && exit 0\nexit 1\n"},
    {"apt-cache",
     "#!/bin/sh\n[ \"$1\" = policy ] || exit 1\n"
     "for u in $FAKE_UNKNOWN; do [ \"$u\" = \"$2\" ] && exit 0; done\n"
     "printf '%s:\\n  Installed: (none)\\n  Candidate: 1.0\\n' \"$2\"\n"},
    {"apt-get", "#!/bin/sh\necho \"$*\" >> \"$FAKE_LOG\"\n"},
    {"sudo", "#!/bin/sh\nexec \"$@\"\n"},
};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}
}  // namespace

TEST(InstallDeps, AsksForTheNamesEachReleaseKnows) {
  testsupport::TempDir dir;
  for (const auto& standIn : kStandIns) {
    const std::string path = dir.File(standIn.name);
    std::ofstream(path) << standIn.text;
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  const struct {
    const char* release;
    const char* unknown;       // names its apt does not know
    std::vector<const char*> wanted;
  } releases[] = {
      {"Debian 13", "clang-14 libclang-rt-14-dev",
       {"libjpeg-dev", "libtag-dev", "clang", "libclang-rt-dev", "libharfbuzz-dev", "libicu-dev", "fonts-noto-ui-core",
        "fonts-wqy-microhei"}},
      {"Ubuntu 22.04", "libjpeg62-turbo-dev libtag-dev libclang-rt-dev libclang-rt-14-dev",
       {"libjpeg-dev", "libtag1-dev", "clang", "fonts-wqy-microhei"}},
      {"Ubuntu 24.04", "libjpeg62-turbo-dev libtag-dev",
       {"libjpeg-dev", "libtag1-dev", "clang", "libclang-rt-dev", "fonts-wqy-microhei"}},
      // A release without WenQuanYi Micro Hei gets Droid Sans Fallback.
      {"without Micro Hei", "fonts-wqy-microhei", {"fonts-droid-fallback"}},
  };
  for (const auto& release : releases) {
    SCOPED_TRACE(release.release);
    const std::string log = dir.File(std::string(release.release) + ".log");
    std::string out;
    const int code = testsupport::RunCommand("PATH='" + dir.Path() + "':\"$PATH\" FAKE_INSTALLED=none FAKE_UNKNOWN='" +
                                                 release.unknown + "' FAKE_LOG='" + log + "' bash '" +
                                                 VELA_SOURCE_DIR + "/scripts/install-deps' --fuzz 2>&1",
                                             &out);
    ASSERT_EQ(code, 0) << out;
    std::string calls;
    ASSERT_TRUE(plat::ReadWholeFile(log, &calls)) << out;
    const auto lines = testsupport::Lines(calls);
    const int install = testsupport::FindLine(lines, " install ");
    ASSERT_GE(install, 0) << calls;
    const std::vector<std::string> asked = Words(lines[static_cast<size_t>(install)]);
    for (const std::string& unknown : Words(release.unknown)) {
      EXPECT_EQ(std::count(asked.begin(), asked.end(), unknown), 0) << unknown << "\n" << calls;
    }
    for (const char* wanted : release.wanted) {
      EXPECT_EQ(std::count(asked.begin(), asked.end(), wanted), 1) << wanted << "\n" << calls;
    }
  }
  // Everything there already (Debian 12 as the project's machines have it):
  // apt is not asked for anything.
  const std::string log = dir.File("installed.log");
  std::string out;
  ASSERT_EQ(testsupport::RunCommand("PATH='" + dir.Path() + "':\"$PATH\" FAKE_INSTALLED=all FAKE_LOG='" + log +
                                        "' bash '" + VELA_SOURCE_DIR + "/scripts/install-deps' --fuzz 2>&1",
                                    &out),
            0)
      << out;
  std::string calls;
  EXPECT_FALSE(plat::ReadWholeFile(log, &calls)) << calls;
}
