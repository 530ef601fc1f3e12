// Checks the rendered panel images and the stretch-template files: every image of
// the manifest exists in both screen sets at its size, the template files parse
// in the panel's format, each template's image is rendered at the template's
// natural size, and each template can be built at every size the pages ask for.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path kResourceDir = VELA_RESOURCE_DIR;
const fs::path kSourceDir = VELA_RESOURCE_SOURCE_DIR;
const fs::path kTestDataDir = VELA_RESOURCE_TEST_DATA_DIR;

enum class ScreenSet { WVGA, QVGA };
constexpr ScreenSet kSets[] = {ScreenSet::WVGA, ScreenSet::QVGA};

const char* SetName(ScreenSet s) { return s == ScreenSet::WVGA ? "WVGA" : "QVGA"; }

struct Size {
  int w = 0;
  int h = 0;
  bool operator==(const Size&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Size& s) { return os << s.w << "x" << s.h; }

bool ParseSize(const std::string& text, Size& out) {
  const auto x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  const std::string w = text.substr(0, x), h = text.substr(x + 1);
  auto digits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  if (!digits(w) || !digits(h) || w.size() > 5 || h.size() > 5) return false;
  out = {std::stoi(w), std::stoi(h)};
  return out.w > 0 && out.h > 0;
}

std::vector<std::string> ReadLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// --- manifest -----------------------------------------------------------------

struct ManifestRow {
  std::string file;  // path under WVGA/
  Size wvga, qvga;
  std::string source;
  bool opaque = false;
  int line = 0;

  Size SizeIn(ScreenSet s) const { return s == ScreenSet::WVGA ? wvga : qvga; }
  // The file's path in a set: QVGA puts "q_" before the file name, inside its folder.
  std::string PathIn(ScreenSet s) const {
    if (s == ScreenSet::WVGA) return file;
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? "q_" + file : file.substr(0, slash + 1) + "q_" + file.substr(slash + 1);
  }
};

std::vector<ManifestRow> ReadManifest() {
  std::vector<ManifestRow> rows;
  const auto lines = ReadLines(kSourceDir / "manifest.txt");
  EXPECT_FALSE(lines.empty()) << "no manifest at " << kSourceDir / "manifest.txt";
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto words = Words(lines[i]);
    if (words.empty()) continue;
    ManifestRow row;
    row.line = static_cast<int>(i + 1);
    const bool shape = (words.size() == 4 || (words.size() == 5 && words[4] == "opaque")) &&
                       ParseSize(words[1], row.wvga) && ParseSize(words[2], row.qvga);
    if (!shape) {
      ADD_FAILURE() << "manifest.txt:" << row.line << ": malformed row: " << lines[i];
      continue;
    }
    row.file = words[0];
    row.source = words[3];
    row.opaque = words.size() == 5;
    rows.push_back(row);
  }
  return rows;
}

// --- PNG ------------------------------------------------------------------------

struct PngImage {
  bool ok = false;
  std::string error;
  Size size;
  bool anyTransparent = false;  // some pixel with alpha below 255
};

PngImage ReadPng(const fs::path& path) {
  PngImage result;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    result.error = image.message;
    return result;
  }
  result.size = {static_cast<int>(image.width), static_cast<int>(image.height)};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    result.error = image.message;
    png_image_free(&image);
    return result;
  }
  for (size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 255) {
      result.anyTransparent = true;
      break;
    }
  }
  result.ok = true;
  return result;
}

// --- stretch templates ----------------------------------------------------------

struct Entry {
  long size = 0;
  bool repeat = false;
};

struct Template {
  std::string name;
  std::string image;
  std::vector<Entry> columns, rows;
  int line = 0;
};

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// A column or row list as the panel reads it: entries "<pixels>:no" or "<pixels>:repeat", the
// size read like _wtol (leading digits). Lines are not trimmed, so a stray blank
// or carriage return makes the scale word invalid, as it would in the panel.
bool ParseEntries(const std::string& list, std::vector<Entry>& out, std::string& error) {
  for (const auto& item : Split(list, ',')) {
    const auto fields = Split(item, ':');
    if (fields.size() != 2) {
      error = "entry '" + item + "' is not <size>:<scale>";
      return false;
    }
    long size = 0;
    for (char c : fields[0]) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || size > 100000) break;
      size = size * 10 + (c - '0');
    }
    if (size < 1) {
      error = "invalid size in '" + item + "'";
      return false;
    }
    if (fields[1] != "no" && fields[1] != "repeat") {
      error = "invalid scale parameter in '" + item + "'";
      return false;
    }
    out.push_back({size, fields[1] == "repeat"});
  }
  return true;
}

struct TemplateFile {
  std::vector<Template> templates;
  std::vector<std::string> errors;
};

TemplateFile ParseTemplateFile(const fs::path& path) {
  TemplateFile file;
  const auto lines = ReadLines(path);
  if (lines.empty()) file.errors.push_back("cannot read " + path.string());
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string where = path.filename().string() + ":" + std::to_string(i + 1) + ": ";
    if (line.size() < 3 || line[0] == ';') continue;
    const auto fields = Split(line, '|');
    if (fields.size() != 3) {
      file.errors.push_back(where + "expected three fields separated by '|'");
      continue;
    }
    const auto head = Split(fields[0], ':');
    Template t;
    t.line = static_cast<int>(i + 1);
    if (head.size() != 2 || head[0].empty() || head[1].empty()) {
      file.errors.push_back(where + "first field is not <name>:<image>");
      continue;
    }
    t.name = head[0];
    t.image = head[1];
    std::string error;
    if (!ParseEntries(fields[1], t.columns, error) || !ParseEntries(fields[2], t.rows, error)) {
      file.errors.push_back(where + error);
      continue;
    }
    file.templates.push_back(t);
  }
  return file;
}

struct Axis {
  long natural = 0, fixed = 0;
  bool grows = false;
};

Axis Measure(const std::vector<Entry>& entries) {
  Axis a;
  for (const auto& e : entries) {
    a.natural += e.size;
    if (e.repeat) a.grows = true;
    else a.fixed += e.size;
  }
  return a;
}

// The panel's split of a wanted length over the entries: fixed entries keep their
// size, growing ones get their share of the rest, the remainder goes one pixel
// at a time from the first growing entry.
std::vector<long> ComputeSizes(const std::vector<Entry>& entries, long wanted) {
  const Axis a = Measure(entries);
  std::vector<long> sizes;
  long sum = 0;
  for (const auto& e : entries) {
    sizes.push_back(e.repeat ? e.size * (wanted - a.fixed) / (a.natural - a.fixed) : e.size);
    sum += sizes.back();
  }
  for (size_t i = 0; i < entries.size() && sum < wanted; ++i) {
    if (entries[i].repeat) {
      ++sizes[i];
      ++sum;
    }
  }
  return sizes;
}

// Empty when the template can be built at that length, else why not.
std::string CheckLength(const std::vector<Entry>& entries, long wanted) {
  const Axis a = Measure(entries);
  if (wanted < a.fixed) return "smaller than the fixed part " + std::to_string(a.fixed);
  if (!a.grows) return wanted == a.natural ? "" : "nothing grows and the natural size is " + std::to_string(a.natural);
  const auto sizes = ComputeSizes(entries, wanted);
  long sum = 0;
  for (long s : sizes) {
    if (s < 0) return "negative cell size";
    sum += s;
  }
  return sum == wanted ? "" : "cells add up to " + std::to_string(sum);
}

fs::path TemplateFilePath(ScreenSet s) {
  return s == ScreenSet::WVGA ? kResourceDir / "WVGA" / "StretchTemplates.txt"
                              : kResourceDir / "QVGA" / "q_StretchTemplates.txt";
}

fs::path TemplateSourcePath(ScreenSet s) {
  return kSourceDir / (s == ScreenSet::WVGA ? "StretchTemplates.txt" : "q_StretchTemplates.txt");
}

// --- tests ------------------------------------------------------------------------

class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rows_ = ReadManifest();
    ASSERT_FALSE(rows_.empty());
    for (const auto& r : rows_) {
      for (ScreenSet s : kSets) bySetPath_[static_cast<int>(s)][r.PathIn(s)] = &r;
    }
  }
  const ManifestRow* Find(ScreenSet s, const std::string& path) const {
    const auto& m = bySetPath_[static_cast<int>(s)];
    const auto it = m.find(path);
    return it == m.end() ? nullptr : it->second;
  }

  std::vector<ManifestRow> rows_;
  std::map<std::string, const ManifestRow*> bySetPath_[2];
};

TEST_F(ResourcesTest, ManifestRowsAreUniqueAndHaveSources) {
  std::set<std::string> seen;
  for (const auto& r : rows_) {
    EXPECT_TRUE(seen.insert(r.file).second) << "manifest.txt:" << r.line << ": " << r.file << " listed twice";
    EXPECT_TRUE(fs::is_regular_file(kSourceDir / "svg" / r.source))
        << "manifest.txt:" << r.line << ": missing svg/" << r.source;
    EXPECT_EQ(r.file.find('\\'), std::string::npos) << "use '/' in manifest paths: " << r.file;
    EXPECT_TRUE(r.file.size() > 4 && r.file.substr(r.file.size() - 4) == ".png") << r.file;
  }
}

TEST_F(ResourcesTest, EveryRowIsRenderedInBothSetsAtItsSize) {
  for (const auto& r : rows_) {
    for (ScreenSet s : kSets) {
      const fs::path path = kResourceDir / SetName(s) / r.PathIn(s);
      const PngImage png = ReadPng(path);
      ASSERT_TRUE(png.ok) << path << ": " << png.error;
      EXPECT_EQ(png.size, r.SizeIn(s)) << path;
      // Backgrounds are drawn first and must cover; everything else is drawn
      // over other images and must keep its transparent surroundings.
      if (r.opaque) EXPECT_FALSE(png.anyTransparent) << path << " should be opaque";
      else EXPECT_TRUE(png.anyTransparent) << path << " has no transparent pixel";
    }
  }
}

// The images the pages load by name: a renamed or dropped manifest row must fail
// here, not as a missing texture on screen.
TEST_F(ResourcesTest, ImagesThePagesLoadAreListed) {
  std::vector<std::string> names = {
      "rim_load.png", "car.png", "music.png", "phone.png", "icon_missed_call_notif.png",
      "display.png", "display_dark.png", "landscape/display_ls.png", "landscape/display_dark_ls.png",
      "button_arrow_up.png", "button_arrow_up_pressed.png", "button_arrow_down.png",
      "button_arrow_down_pressed.png", "green_led_on.png", "green_led_off.png",
      "navigation_page_bg.png", "speed.png", "landscape/speed_ls.png", "button_nav.png",
      "button_nav_pressed.png", "button_history.png", "button_history_pressed.png", "button_gps.png",
      "button_gps_pressed.png", "button_gps_off.png", "button_gps_off_pressed.png", "gps_dead.png",
      "gps_low.png", "gps_medium.png", "gps_full.png", "bt.png", "bt_car.png", "bt_music.png",
      "bt_car_music.png", "icon_trackdoc.png", "back.png", "log_rename.png", "log_mail.png",
      "log_trash.png", "log_map.png", "log_info.png", "folder_up.png", "icon_artist.png",
      "icon_track.png", "icon_playlist.png", "night_artist.png", "night_track.png", "button_medium.png",
      "button_medium_down.png", "shuf.png", "playlist.png", "rwd.png", "play.png", "pause.png", "fwd.png",
      "button_small.png", "button_small_down.png", "vol_high.png", "vol_low.png", "volume_bar.png",
      "volume_bar_tapped.png", "icon_folder.png", "play_small.png", "icon_recent_placeholder.png",
      "icon_missed_call.png", "icon_incoming_call.png", "icon_outgoing_call.png", "icon_call_mobile.png",
      "icon_call_home.png", "icon_call_work.png", "icon_call.png", "icon_call_big.png",
      "button_keypad.png", "button_keypad_down.png", "button_erase.png", "button_erase_down.png",
      "arrow_more.png", "arrow_more_pressed.png", "calls_frame.png"};
  for (int i = 1; i <= 8; ++i) names.push_back("longpress/lp" + std::to_string(i) + ".png");
  for (int d = 0; d <= 9; ++d) {
    names.push_back("numbers/" + std::to_string(d) + ".png");
    names.push_back("numbers/button_green_" + std::to_string(d) + ".png");
  }
  for (const auto& n : names) EXPECT_NE(Find(ScreenSet::WVGA, n), nullptr) << n << " is not in the manifest";
  EXPECT_NE(Find(ScreenSet::QVGA, "longpress/q_lp8.png"), nullptr);
  EXPECT_NE(Find(ScreenSet::QVGA, "landscape/q_display_ls.png"), nullptr);
}

TEST_F(ResourcesTest, TemplateFilesParseAndNameRenderedImagesAtNaturalSize) {
  for (ScreenSet s : kSets) {
    SCOPED_TRACE(SetName(s));
    // The build copies the files unchanged.
    EXPECT_TRUE(ReadLines(TemplateFilePath(s)) == ReadLines(TemplateSourcePath(s)))
        << TemplateFilePath(s) << " differs from " << TemplateSourcePath(s);

    const TemplateFile file = ParseTemplateFile(TemplateFilePath(s));
    for (const auto& e : file.errors) ADD_FAILURE() << e;
    ASSERT_FALSE(file.templates.empty());

    std::set<std::string> names, images;
    for (const auto& t : file.templates) {
      EXPECT_TRUE(names.insert(t.name).second) << "template " << t.name << " defined twice";
      images.insert(t.image);
      const ManifestRow* row = Find(s, t.image);
      ASSERT_NE(row, nullptr) << t.name << ": image " << t.image << " is not in the manifest";
      const Size natural{static_cast<int>(Measure(t.columns).natural), static_cast<int>(Measure(t.rows).natural)};
      EXPECT_EQ(natural, row->SizeIn(s)) << t.name << ": the image must be exactly the sum of its cells";
    }
    // Frame images exist only for templates.
    for (const auto& r : rows_) {
      const std::string name = fs::path(r.file).filename().string();
      if (name.rfind("tpl_", 0) == 0) {
        EXPECT_TRUE(images.count(r.PathIn(s))) << r.PathIn(s) << " is used by no template";
      }
    }
  }
}

TEST_F(ResourcesTest, EveryRequestedSizeCanBeBuilt) {
  std::map<std::string, Template> bySet[2];
  for (ScreenSet s : kSets) {
    for (const auto& t : ParseTemplateFile(TemplateFilePath(s)).templates) bySet[static_cast<int>(s)][t.name] = t;
  }
  const auto lines = ReadLines(kTestDataDir / "requested_sizes.txt");
  ASSERT_FALSE(lines.empty());
  int checked = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto w = Words(lines[i]);
    if (w.empty()) continue;
    Size size;
    ASSERT_TRUE(w.size() == 3 && (w[1] == "WVGA" || w[1] == "QVGA") && ParseSize(w[2], size))
        << "requested_sizes.txt:" << i + 1 << ": malformed line";
    const int set = w[1] == "WVGA" ? 0 : 1;
    const auto it = bySet[set].find(w[0]);
    if (it == bySet[set].end()) {
      ADD_FAILURE() << w[1] << ": no template " << w[0];
      continue;
    }
    const std::string wErr = CheckLength(it->second.columns, size.w);
    const std::string hErr = CheckLength(it->second.rows, size.h);
    EXPECT_EQ(wErr, "") << w[1] << " <" << w[0] << ">(" << size.w << "," << size.h << "): width";
    EXPECT_EQ(hErr, "") << w[1] << " <" << w[0] << ">(" << size.w << "," << size.h << "): height";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// The size split itself, on the worked example and on sizes that leave a remainder.
TEST(StretchSplit, SharesTheRestAmongGrowingCells) {
  const std::vector<Entry> frame = {{12, false}, {4, true}, {12, false}};
  EXPECT_EQ(ComputeSizes(frame, 100), (std::vector<long>{12, 76, 12}));
  const std::vector<Entry> two = {{10, false}, {3, true}, {5, true}, {10, false}};
  EXPECT_EQ(ComputeSizes(two, 31), (std::vector<long>{10, 5, 6, 10}));
  EXPECT_EQ(CheckLength(frame, 23), "smaller than the fixed part 24");
  EXPECT_EQ(CheckLength({{8, false}}, 9), "nothing grows and the natural size is 8");
  EXPECT_EQ(CheckLength({{8, false}}, 8), "");
}

TEST(StretchTemplateParser, RejectsWhatThePanelRejects) {
  const fs::path dir = fs::temp_directory_path() / ("vela_tpl_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "t.txt";
  {
    std::ofstream out(file, std::ios::binary);
    out << "; comment\n"
        << "ok:a.png|4:no,2:repeat|6:no\n"
        << "two:b.png|4:no\n"
        << "zero:c.png|0:no|4:no\n"
        << "word:d.png|4:stretch|4:no\n"
        << "crlf:e.png|4:no|4:no\r\n"
        << "x\n";
  }
  const TemplateFile parsed = ParseTemplateFile(file);
  ASSERT_EQ(parsed.templates.size(), 1u);
  EXPECT_EQ(parsed.templates[0].name, "ok");
  EXPECT_EQ(parsed.errors.size(), 4u);
  fs::remove_all(dir);
}

}  // namespace
