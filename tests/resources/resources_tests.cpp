// Checks the rendered panel images and the stretch-template files: every image of
// the manifest exists in both screen sets at its size, the template files parse
// with the panel's own template parser, each template's image is rendered at the template's
// natural size, and each template can be built at every size the pages ask for.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "Source/Textures/UITextureStretchTemplate.h"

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
  std::vector<uint8_t> rgba;    // row by row, 4 bytes a pixel

  // Colour premultiplied by alpha, and alpha: what a pixel adds when drawn.
  std::array<int, 4> Premultiplied(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * size.w + x) * 4];
    return {p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255, p[3]};
  }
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
  result.rgba = std::move(pixels);
  result.ok = true;
  return result;
}

// --- stretch templates ----------------------------------------------------------

// The template files are read with the panel's own parser; images are named as
// written in the file (no image folder).
std::unique_ptr<UITextureStretchManager> ReadTemplates(const fs::path& path, HRESULT* result) {
  auto manager = std::make_unique<UITextureStretchManager>(nullptr);
  *result = manager->AddDataFromFile(plat::Utf8ToWide(path.string()), L"");
  return manager;
}

std::string Narrow(const std::wstring& text) { return plat::WideToUtf8(text); }

// Empty when the template can be built at w x h, else why not.
std::string CheckSize(const UITextureStretchTemplate& t, int w, int h) {
  if (FAILED(t.ValidateSize(w, h))) {
    return "the grid allows no such size (fixed " + std::to_string(t.GetFixedWidth()) + "x" +
           std::to_string(t.GetFixedHeight()) + ", natural " + std::to_string(t.GetNaturalWidth()) + "x" +
           std::to_string(t.GetNaturalHeight()) + ")";
  }
  std::vector<int32_t> widths, heights;
  if (FAILED(UITextureStretchTemplate::ComputeSizes(t.GetColumns(), t.GetNaturalWidth(), t.GetFixedWidth(), w,
                                                    &widths)) ||
      FAILED(UITextureStretchTemplate::ComputeSizes(t.GetRows(), t.GetNaturalHeight(), t.GetFixedHeight(), h,
                                                    &heights))) {
    return "the cells do not add up";
  }
  for (int32_t s : widths) {
    if (s < 0) return "negative cell width";
  }
  for (int32_t s : heights) {
    if (s < 0) return "negative cell height";
  }
  return "";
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

// A plain image becomes one texture of at most 512 px a side; the engine shrinks
// a larger one, which blurs it and changes its size on screen. Frames are cut
// into cells, each a texture of its own, so only their cells must fit.
TEST_F(ResourcesTest, PlainImagesFitOneTexture) {
  constexpr int kMaxSide = 512;
  for (const auto& r : rows_) {
    if (fs::path(r.file).filename().string().rfind("tpl_", 0) == 0) continue;
    for (ScreenSet s : kSets) {
      const Size size = r.SizeIn(s);
      EXPECT_TRUE(size.w <= kMaxSide && size.h <= kMaxSide)
          << "manifest.txt:" << r.line << ": " << r.PathIn(s) << " is " << size << ", more than " << kMaxSide;
    }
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
      if (r.opaque) {
        EXPECT_FALSE(png.anyTransparent) << path << " should be opaque";
      } else {
        EXPECT_TRUE(png.anyTransparent) << path << " has no transparent pixel";
      }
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

    // The parser refuses bad lines and names used twice (see the log).
    HRESULT result = E_FAIL;
    const auto templates = ReadTemplates(TemplateFilePath(s), &result);
    EXPECT_EQ(result, S_OK) << TemplateFilePath(s) << " has a bad line";
    const std::vector<std::wstring> names = templates->GetTemplateNames();
    ASSERT_FALSE(names.empty());

    std::set<std::string> images;
    for (const auto& name : names) {
      const UITextureStretchTemplate* t = templates->FindTemplate(name);
      const std::string image = Narrow(t->GetImagePath());
      images.insert(image);
      const ManifestRow* row = Find(s, image);
      ASSERT_NE(row, nullptr) << Narrow(name) << ": image " << image << " is not in the manifest";
      const Size natural{t->GetNaturalWidth(), t->GetNaturalHeight()};
      EXPECT_EQ(natural, row->SizeIn(s)) << Narrow(name) << ": the image must be exactly the sum of its cells";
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

// The panel tiles a growing cell out to the wanted size, so a growing column
// must look the same in each of its pixel columns (and a growing row in each of
// its pixel rows); otherwise every stretched frame shows stripes or seams.
TEST_F(ResourcesTest, GrowingCellsAreUniformAlongTheirGrowth) {
  constexpr int kTolerance = 6;  // per channel, premultiplied; allows anti-aliasing noise
  for (ScreenSet s : kSets) {
    SCOPED_TRACE(SetName(s));
    HRESULT result = E_FAIL;
    const auto templates = ReadTemplates(TemplateFilePath(s), &result);
    std::set<std::string> checked;
    for (const auto& name : templates->GetTemplateNames()) {
      const UITextureStretchTemplate* t = templates->FindTemplate(name);
      const std::string image = Narrow(t->GetImagePath());
      if (!checked.insert(image).second) continue;
      const PngImage png = ReadPng(kResourceDir / SetName(s) / image);
      ASSERT_TRUE(png.ok) << image << ": " << png.error;
      if (png.size != Size{t->GetNaturalWidth(), t->GetNaturalHeight()}) continue;  // reported elsewhere
      // Largest difference between a pixel and the first pixel of its cell along the growth.
      auto worst = [&](bool alongX, int start, int length) {
        int diff = 0;
        const int across = alongX ? png.size.h : png.size.w;
        for (int a = 0; a < across; ++a) {
          const auto first = alongX ? png.Premultiplied(start, a) : png.Premultiplied(a, start);
          for (int g = start + 1; g < start + length; ++g) {
            const auto p = alongX ? png.Premultiplied(g, a) : png.Premultiplied(a, g);
            for (int ch = 0; ch < 4; ++ch) diff = std::max(diff, std::abs(p[ch] - first[ch]));
          }
        }
        return diff;
      };
      int x = 0;
      for (const auto& column : t->GetColumns()) {
        if (column.repeat) {
          EXPECT_LE(worst(true, x, column.size), kTolerance)
              << image << ": growing column at x " << x << " is not uniform across its width";
        }
        x += column.size;
      }
      int y = 0;
      for (const auto& row : t->GetRows()) {
        if (row.repeat) {
          EXPECT_LE(worst(false, y, row.size), kTolerance)
              << image << ": growing row at y " << y << " is not uniform down its height";
        }
        y += row.size;
      }
    }
    EXPECT_FALSE(checked.empty());
  }
}

TEST_F(ResourcesTest, EveryRequestedSizeCanBeBuilt) {
  HRESULT result[2] = {E_FAIL, E_FAIL};
  const std::unique_ptr<UITextureStretchManager> bySet[2] = {
      ReadTemplates(TemplateFilePath(ScreenSet::WVGA), &result[0]),
      ReadTemplates(TemplateFilePath(ScreenSet::QVGA), &result[1])};
  EXPECT_EQ(result[0], S_OK);
  EXPECT_EQ(result[1], S_OK);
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
    const UITextureStretchTemplate* t = bySet[set]->FindTemplate(plat::Utf8ToWide(w[0]));
    if (t == nullptr) {
      ADD_FAILURE() << w[1] << ": no template " << w[0];
      continue;
    }
    EXPECT_EQ(CheckSize(*t, size.w, size.h), "") << w[1] << " <" << w[0] << ">(" << size.w << "," << size.h << ")";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
