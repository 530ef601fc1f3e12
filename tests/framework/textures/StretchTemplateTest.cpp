// Template files read, sizes split, frames cut from the shipped template
// files of both screen sets, drawn with a sprite, and the failures.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "Platform/Core/Paths.h"
#include "Platform/Core/TextCodec.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Textures/UITextureStretchManager.h"
#include "Source/Textures/UITextureStretchTemplate.h"
#include "framework/engine/EngineFixture.h"
#include "framework/textures/TextureTestSupport.h"
#include "support/TestSupport.h"

using texturetest::DevicePath;
using texturetest::LogCapture;
using texturetest::Rgba;
using Entry = UITextureStretchTemplate::Entry;

namespace {

std::vector<std::wstring> Names(UITextureStretchManager& manager) { return manager.GetTemplateNames(); }

// The four-iterator form of std::equal also compares lengths, so a list that is merely the start
// of the other counts as different.
bool SameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Entry& x, const Entry& y) { return x.size == y.size && x.repeat == y.repeat; });
}

// Reading stops at the first bad line. Templates from the lines before it stay and lines after it
// are not read, so the case with ok, four and later keeps ok alone. Comment lines and short lines
// such as x or ab are skipped without an error. Sizes are also checked as a sum: the columns of
// wide are 4000 + 97 = 4097 and are refused as an invalid width.
TEST(StretchTemplateFile, LinesAreReadOrRefused) {
  const struct {
    const char* text;
    HRESULT result;
    std::vector<std::wstring> names;  // templates added, in name order
    const char* log;                  // expected in the log, or null
  } cases[] = {
      {"; comment\nok:a.png|4:no,2:repeat|6:no\nx\n", S_OK, {L"ok"}, nullptr},
      {"last:a.png|4:no|4:no", S_OK, {L"last"}, nullptr},
      {"ab\n;;\n", S_OK, {}, nullptr},
      // A size is read like _wtol: blanks, then the leading digits.
      {"lead:a.png| 12px:no,4:repeat|4:no\n", S_OK, {L"lead"}, nullptr},
      {"two:b.png|4:no\nok:a.png|4:no|4:no\n", E_FAIL, {}, "three fields"},
      {"ok:a.png|4:no|4:no\nfour:a.png|4:no|4:no|x\nlater:a.png|4:no|4:no\n", E_FAIL, {L"ok"}, "three fields"},
      {"zero:c.png|0:no|4:no\n", E_FAIL, {}, "Invalid width."},
      {"neg:c.png|4:no|-3:no\n", E_FAIL, {}, "Invalid height."},
      {"huge:c.png|99999999999999:no|4:no\n", E_FAIL, {}, "Invalid width."},
      {"wide:c.png|4000:no,97:no|4:no\n", E_FAIL, {}, "Invalid width."},
      {"word:d.png|4:stretch|4:no\n", E_FAIL, {}, "Invalid scale parameter."},
      {"bare:d.png|4|4:no\n", E_FAIL, {}, "Invalid scale parameter."},
      {"gap:d.png|4:no,,4:no|4:no\n", E_FAIL, {}, "Invalid width."},
      // A byte-order mark is no part of the first line.
      {"\xEF\xBB\xBF" "bom:a.png|4:no|4:no\n", S_OK, {L"bom"}, nullptr},
      // CRLF line ends read like LF; other blanks are not trimmed.
      {"crlf:e.png|4:no|4:no\r\n; note\r\nnext:e.png|4:repeat|4:no\r\n", S_OK, {L"crlf", L"next"}, nullptr},
      {"blank:e.png|4:no|4:no \n", E_FAIL, {}, "Invalid scale parameter."},
      {"nocol:e.png||4:no\n", E_FAIL, {}, "Did not find any col tag."},
      {"norow:e.png|4:no|\n", E_FAIL, {}, "Did not find any row tag."},
      {"noimage|4:no|4:no\n", E_FAIL, {}, "needs a name and an image"},
      {":a.png|4:no|4:no\n", E_FAIL, {}, "needs a name and an image"},
      {"dup:a.png|4:no|4:no\ndup:b.png|4:no|4:no\n", E_FAIL, {L"dup"}, "Template name used more than once: dup"},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    texturetest::WriteText(dir.File("t.txt"), c.text);
    // Reading templates needs no engine, so null will do here. A new manager per case keeps names
    // from one case out of the next, which matters most for dup.
    UITextureStretchManager manager(nullptr);
    LogCapture log;
    EXPECT_EQ(manager.AddDataFromFile(DevicePath(dir.File("t.txt")), L""), c.result);
    // Checked for failed loads too, since E_FAIL does not mean that nothing was added.
    EXPECT_EQ(Names(manager), c.names);
    if (c.log != nullptr) {
      EXPECT_TRUE(log.Contains(c.log)) << log.Text();
    }
    if (c.result == E_FAIL) {
      EXPECT_TRUE(log.Contains("of template file")) << "the bad line is named";
    }
  }
}

// Follows one template from its text to the figures that the size split works with: the natural
// size adds up all entries, the fixed size leaves out the repeating ones.
TEST(StretchTemplateFile, KeepsTheGridAndFindsImagesInTheFolder) {
  testsupport::TempDir dir;
  texturetest::WriteText(dir.File("t.txt"), "frame:f.png|12:no,4:repeat,12:no|3:no\nlead:g.png| 12px:no|7:repeat\n");
  UITextureStretchManager manager(nullptr);
  ASSERT_EQ(manager.AddDataFromFile(DevicePath(dir.File("t.txt")), L"\\Res\\WVGA"), S_OK);
  UITextureStretchTemplate* frame = manager.FindTemplate(L"frame");
  ASSERT_NE(frame, nullptr);
  // The folder and the image name are joined with a backslash; the name in the template line
  // carries no path of its own.
  EXPECT_EQ(frame->GetImagePath(), L"\\Res\\WVGA\\f.png");
  EXPECT_TRUE(SameEntries(frame->GetColumns(), {{12, false}, {4, true}, {12, false}}));
  EXPECT_TRUE(SameEntries(frame->GetRows(), {{3, false}}));
  // 12 + 4 + 12 = 28. Without the repeating 4 the fixed width is 24, the least width this template
  // can be given.
  EXPECT_EQ(frame->GetNaturalWidth(), 28);
  EXPECT_EQ(frame->GetFixedWidth(), 24);
  EXPECT_EQ(frame->GetNaturalHeight(), 3);
  EXPECT_EQ(frame->GetFixedHeight(), 3);
  EXPECT_TRUE(frame->HasGrowingColumn());
  EXPECT_FALSE(frame->HasGrowingRow());
  UITextureStretchTemplate* lead = manager.FindTemplate(L"lead");
  ASSERT_NE(lead, nullptr);
  EXPECT_TRUE(SameEntries(lead->GetColumns(), {{12, false}}));
  // The single row of lead repeats, so nothing of its height is fixed.
  EXPECT_EQ(lead->GetFixedHeight(), 0);
}

// The shipped template files as editors on Windows save them (CRLF line
// ends, a UTF-8 byte-order mark, or UTF-16LE with its mark) give the same
// templates as the files themselves.
TEST(StretchTemplateFile, ShippedFilesSavedByWindowsEditorsReadTheSame) {
  // Expects text with bare LF line ends: a CR already there would be kept and followed by a second
  // one.
  auto crlf = [](const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> save;
  } savers[] = {
      {"CRLF", crlf},
      {"BOM and CRLF", [&](const std::string& text) { return "\xEF\xBB\xBF" + crlf(text); }},
      {"BOM", [](const std::string& text) { return "\xEF\xBB\xBF" + text; }},
      {"UTF-16LE", [&](const std::string& text) { return testsupport::Utf16File(crlf(text), false); }},
  };
  testsupport::TempDir dir;
  for (const char* file : {"WVGA/StretchTemplates.txt", "QVGA/q_StretchTemplates.txt"}) {
    const std::string shipped = std::string(VELA_BIN_DIR) + "/Resources/" + file;
    std::string text;
    ASSERT_TRUE(plat::ReadWholeFile(shipped, &text));
    // The reference is the shipped file read as it stands, with the same image folder as the saved
    // copies, so that the image paths can be compared as well.
    UITextureStretchManager lf(nullptr);
    ASSERT_EQ(lf.AddDataFromFile(DevicePath(shipped), L"\\Res"), S_OK);
    // Two empty lists would compare equal below and the test would prove nothing.
    ASSERT_FALSE(Names(lf).empty());
    for (const auto& saver : savers) {
      SCOPED_TRACE(std::string(file) + ", " + saver.what);
      texturetest::WriteText(dir.File("saved.txt"), saver.save(text));
      UITextureStretchManager windows(nullptr);
      LogCapture log;
      EXPECT_EQ(windows.AddDataFromFile(DevicePath(dir.File("saved.txt")), L"\\Res"), S_OK) << log.Text();
      // This has to be an ASSERT: the loop dereferences what FindTemplate returns for each name,
      // so both managers must know all of them.
      ASSERT_EQ(Names(windows), Names(lf));
      for (const std::wstring& name : Names(lf)) {
        const UITextureStretchTemplate* a = lf.FindTemplate(name);
        const UITextureStretchTemplate* b = windows.FindTemplate(name);
        EXPECT_EQ(b->GetImagePath(), a->GetImagePath());
        EXPECT_TRUE(SameEntries(b->GetColumns(), a->GetColumns()));
        EXPECT_TRUE(SameEntries(b->GetRows(), a->GetRows()));
      }
    }
  }
}

// An absent file counts as success with no templates. The failure shows later, when a texture is
// asked for by name, and the output pointer then stays null.
TEST(StretchTemplateFile, AMissingFileAddsNothingAndTexturesAreUnknown) {
  testsupport::TempDir dir;
  UITextureStretchManager manager(nullptr);
  LogCapture log;
  EXPECT_EQ(manager.AddDataFromFile(DevicePath(dir.File("absent.txt")), L""), S_OK);
  EXPECT_TRUE(Names(manager).empty());
  MxpUITexture* texture = nullptr;
  EXPECT_EQ(manager.GetTemplate(L"Settings_box", 40, 40, &texture), E_FAIL);
  EXPECT_EQ(texture, nullptr);
  EXPECT_TRUE(log.Contains("Unknown template: Settings_box")) << log.Text();
}

TEST(StretchTemplateFile, AnOversizedFileIsRefused) {
  testsupport::TempDir dir;
  std::string text = "ok:a.png|4:no|4:no\n";
  // The filler is one long comment line, so the size alone can cause the refusal. The file ends up
  // larger than the limit by the 19 bytes of its first line.
  text.append(UITextureStretchManager::kMaxFileBytes, ';');
  texturetest::WriteText(dir.File("big.txt"), text);
  UITextureStretchManager manager(nullptr);
  LogCapture log;
  EXPECT_EQ(manager.AddDataFromFile(DevicePath(dir.File("big.txt")), L""), E_FAIL);
  // The first line is valid, yet it is not added: the size is checked before any line is taken in.
  EXPECT_TRUE(Names(manager).empty());
  EXPECT_TRUE(log.Contains("is larger than")) << log.Text();
}

// Every cell becomes a texture: a line declaring more than kMaxCells (here
// up to 4096 x 4096, each 1 pixel) is refused like any bad line; exactly
// kMaxCells is kept.
TEST(StretchTemplateFile, ALineWithTooManyCellsIsRefused) {
  // Builds a list of 1-pixel entries: a count of 3 gives 1:no,1:no,1:no.
  auto entries = [](size_t count) {
    std::string list;
    for (size_t i = 0; i < count; ++i) list += i == 0 ? "1:no" : ",1:no";
    return list;
  };
  const struct {
    size_t columns;
    size_t rows;
    // The limit is on the product of columns and rows. 32 x 32 = 1024 is kept, 33 x 32 = 1056 is
    // not, and 1025 x 1 shows that a single row can go over it too.
    bool kept;
  } cases[] = {{32, 32, true}, {1025, 1, false}, {33, 32, false}, {4096, 4096, false}};
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows);
    texturetest::WriteText(dir.File("t.txt"), "grid:g.png|" + entries(c.columns) + "|" + entries(c.rows) + "\n");
    UITextureStretchManager manager(nullptr);
    LogCapture log;
    EXPECT_EQ(manager.AddDataFromFile(DevicePath(dir.File("t.txt")), L""), c.kept ? S_OK : E_FAIL);
    EXPECT_EQ(Names(manager), c.kept ? std::vector<std::wstring>{L"grid"} : std::vector<std::wstring>{});
    if (!c.kept) {
      // The limit is spelled out as text here, so a change of kMaxCells needs this string and the
      // table above changed with it.
      EXPECT_TRUE(log.Contains("cells; at most 1024 are allowed")) << log.Text();
      EXPECT_TRUE(log.Contains("Line 1 of template file")) << log.Text();
    }
  }
}

// Fixed entries keep their size and the growing ones share the rest. For 31 over 10, 3, 5, 10 the
// fixed part is 20, and the 11 left over become 5 and 6. Pixels that do not divide evenly go to
// the front: 10 over three equal entries is 4, 3, 3. Growing entries may shrink below their own
// size, down to 0, but a length under the fixed sum is refused, and so is any other length than
// the natural one when nothing grows.
TEST(StretchTemplateSizes, SplitsTheWantedLengthExactly) {
  const struct {
    std::vector<Entry> entries;
    int32_t wanted;
    HRESULT result;
    std::vector<int32_t> sizes;
  } cases[] = {
      // The worked example of the frame: the middle column takes all 76 pixels left over.
      {{{12, false}, {4, true}, {12, false}}, 100, S_OK, {12, 76, 12}},
      {{{12, false}, {4, true}, {12, false}}, 24, S_OK, {12, 0, 12}},
      {{{12, false}, {4, true}, {12, false}}, 28, S_OK, {12, 4, 12}},
      {{{10, false}, {3, true}, {5, true}, {10, false}}, 31, S_OK, {10, 5, 6, 10}},
      {{{3, true}, {3, true}, {3, true}}, 10, S_OK, {4, 3, 3}},
      {{{3, true}, {3, true}, {3, true}}, 2147483647, S_OK, {715827883, 715827882, 715827882}},
      {{{8, true}}, 3, S_OK, {3}},
      {{{8, false}, {5, false}}, 13, S_OK, {8, 5}},
      {{{8, false}, {5, false}}, 14, E_INVALIDARG, {}},
      {{{12, false}, {4, true}, {12, false}}, 23, E_INVALIDARG, {}},
  };
  for (const auto& c : cases) {
    int32_t natural = 0, fixed = 0;
    // ComputeSizes is handed both sums by its caller, so they are worked out here from the
    // entries: 10, 3, 5, 10 gives natural 28 and fixed 20.
    for (const Entry& e : c.entries) {
      natural += e.size;
      if (!e.repeat) fixed += e.size;
    }
    SCOPED_TRACE(testing::Message() << "wanted " << c.wanted << ", natural " << natural);
    std::vector<int32_t> sizes;
    EXPECT_EQ(UITextureStretchTemplate::ComputeSizes(c.entries, natural, fixed, c.wanted, &sizes), c.result);
    // Also checks that a refused length leaves the output list empty.
    EXPECT_EQ(sizes, c.sizes);
    if (c.result == S_OK) {
      // Summed in 64 bits because one case wants the largest int32_t; a result that is a few
      // pixels too long would overflow a 32-bit sum.
      int64_t sum = 0;
      for (int32_t s : sizes) sum += s;
      EXPECT_EQ(sum, c.wanted);
    }
  }
}

// --- frames built from images -------------------------------------------------

constexpr Rgba kRedPx{255, 0, 0, 255};
constexpr Rgba kGreenPx{0, 255, 0, 255};
constexpr Rgba kBluePx{0, 0, 255, 255};
constexpr Rgba kWhitePx{255, 255, 255, 255};

// A 16 x 16 frame of 4, 8, 4 columns and rows: red corners, green top and
// bottom edges, blue left and right edges, a white middle; the top-right
// corner is fully transparent and the left edge half transparent.
Rgba FramePixel(uint32_t x, uint32_t y) {
  // The bands are 0 to 3, 4 to 11 and 12 to 15 in both directions. Pixel (13, 2) falls in column
  // 2, row 0, the transparent corner; pixel (1, 8) falls in column 0, row 1, the half transparent
  // edge.
  const int column = x < 4 ? 0 : x < 12 ? 1 : 2;
  const int row = y < 4 ? 0 : y < 12 ? 1 : 2;
  // The two special cells come first, because the general corner and edge tests below match them
  // as well and would make them opaque.
  if (row == 0 && column == 2) return {255, 0, 0, 0};
  if (row == 1 && column == 0) return {0, 0, 255, 128};
  if (row != 1 && column != 1) return kRedPx;
  if (row != 1) return kGreenPx;
  if (column != 1) return kBluePx;
  return kWhitePx;
}

// Name and image, then the columns, then the rows. Each direction adds up to 4 + 8 + 4 = 16, which
// must equal the size of the image or GetTemplate fails.
const char kFrameLine[] = "Frame:frame.png|4:no,8:repeat,4:no|4:no,8:repeat,4:no\n";

// Gives each test an engine, a temporary folder and one manager, which Load or the test itself
// creates and TearDown deletes. The module folder is state of a shared instance, so it is saved
// before the test and put back afterwards; otherwise a test that moves it would affect those that
// run later.
class StretchFrameTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    m_savedModuleFolder = ModulePaths::GetInstance()->GetModuleFolder();
  }
  // The manager was built on the engine, so it goes before the base fixture takes its own things
  // down.
  void TearDown() override {
    delete manager;
    manager = nullptr;
    ModulePaths::GetInstance()->SetModuleFolder(m_savedModuleFolder);
    EngineFixture::TearDown();
  }
  // A manager over the file `text` and the image `png` in a temporary folder.
  void Load(const std::string& text, const std::vector<uint8_t>& png) {
    texturetest::WriteText(dir.File("t.txt"), text);
    // Without image bytes no file is written, but a frame.png from an earlier Load stays where it
    // is. A test that wants no image has to remove it first.
    if (!png.empty()) texturetest::WriteBytes(dir.File("frame.png"), png);
    // The old pointer is simply overwritten, so a test that loads a second time deletes the
    // manager beforehand.
    manager = new UITextureStretchManager(engine);
    // This passes even when the image is absent or broken, since the image is first read by
    // GetTemplate. A failed ASSERT here leaves Load, not the test that called it.
    ASSERT_EQ(manager->AddDataFromFile(DevicePath(dir.File("t.txt")), DevicePath(dir.Path())), S_OK);
  }

  testsupport::TempDir dir;
  UITextureStretchManager* manager = nullptr;

 private:
  std::wstring m_savedModuleFolder;
};

// The regions tile the composite row by row: fixed cells keep their size,
// each row and column adds up to the composite.
void ExpectTiling(const MxpUITexture* composite, const UITextureStretchTemplate& stretch, int width, int height) {
  ASSERT_EQ(composite->GetWidth(), static_cast<uint32_t>(width));
  ASSERT_EQ(composite->GetHeight(), static_cast<uint32_t>(height));
  EXPECT_EQ(composite->GetUExtent(), kMxpFixedOne);
  EXPECT_EQ(composite->GetVExtent(), kMxpFixedOne);
  // The composite has no GL texture of its own; the pixels belong to the textures of its regions.
  EXPECT_EQ(composite->GetColourId(), 0u);
  const auto& columns = stretch.GetColumns();
  const auto& rows = stretch.GetRows();
  // There is one region per cell, also for cells of zero size or without a texture, so a region's
  // index is row * columns + column.
  ASSERT_EQ(composite->GetRegionCount(), static_cast<int>(columns.size() * rows.size()));
  int i = 0;
  int y = 0;
  for (const Entry& row : rows) {
    int x = 0;
    // -1 means that no cell of this row has been seen yet. The first cell sets the height and the
    // others must match it.
    int rowHeight = -1;
    for (const Entry& column : columns) {
      const MxpUITextureRegion* region = composite->GetRegion(i++);
      ASSERT_NE(region, nullptr);
      EXPECT_EQ(region->x, x);
      EXPECT_EQ(region->y, y);
      EXPECT_GE(region->width, 0);
      if (!column.repeat) {
        EXPECT_EQ(region->width, column.size);
      }
      if (!row.repeat) {
        EXPECT_EQ(region->height, row.size);
      }
      if (rowHeight >= 0) {
        EXPECT_EQ(region->height, rowHeight);
      }
      rowHeight = region->height;
      x += region->width;
    }
    EXPECT_EQ(x, width);
    y += rowHeight;
  }
  EXPECT_EQ(y, height);
}

TEST_F(StretchFrameTest, AStretchedFrameDrawsEachCellInPlace) {
  Load(kFrameLine, texturetest::EncodeImage(16, 16, FramePixel));
  MxpUITexture* composite = nullptr;
  ASSERT_EQ(manager->GetTemplate(L"Frame", 60, 40, &composite), S_OK);
  ExpectTiling(composite, *manager->FindTemplate(L"Frame"), 60, 40);
  // The fully transparent corner has no texture; the rest have one each.
  for (int i = 0; i < 9; ++i) {
    // Index 2 is row 0, column 2 of the three by three grid.
    EXPECT_EQ(composite->GetRegion(i)->texture == nullptr, i == 2) << i;
  }

  auto* sprite = new MxpUINodeSprite(engine, nullptr);
  sprite->SetTexture(composite);
  engine->GetRootNode()->AddChild(sprite);
  // Drawing comes before the checks on mask ids because the cells are uploaded during a frame.
  const plat::CapturedFrame frame = Draw();
  // Only the half transparent cell keeps an alpha mask.
  EXPECT_NE(composite->GetRegion(3)->texture->GetMaskId(), 0u);
  EXPECT_EQ(composite->GetRegion(0)->texture->GetMaskId(), 0u);
  EXPECT_EQ(composite->GetRegion(4)->texture->GetMaskId(), 0u);
  // The sprite is centred: x 50..110, y 40..80; columns 4, 52, 4 and rows 4, 32, 4.
  EXPECT_TRUE(Near(frame, 52, 42, {255, 0, 0}));       // top-left corner
  EXPECT_TRUE(Near(frame, 80, 42, {0, 255, 0}));       // top edge, stretched
  EXPECT_TRUE(Near(frame, 108, 42, {0, 0, 0}));        // transparent corner
  EXPECT_TRUE(Near(frame, 52, 60, {0, 0, 128}, 16));   // half transparent left edge over black
  EXPECT_TRUE(Near(frame, 80, 60, {255, 255, 255}));   // middle
  EXPECT_TRUE(Near(frame, 60, 70, {255, 255, 255}));   // middle, away from its own pixels
  EXPECT_TRUE(Near(frame, 108, 60, {0, 0, 255}));      // right edge
  EXPECT_TRUE(Near(frame, 52, 78, {255, 0, 0}));       // bottom-left corner
  EXPECT_TRUE(Near(frame, 100, 78, {0, 255, 0}));      // bottom edge
  EXPECT_TRUE(Near(frame, 108, 78, {255, 0, 0}));      // bottom-right corner
  // Just outside the sprite, 3 pixels left of x 50 and, below, 2 pixels under y 80: nothing may
  // spill over the frame's edge.
  EXPECT_TRUE(Near(frame, 47, 60, {0, 0, 0}));         // outside
  EXPECT_TRUE(Near(frame, 80, 82, {0, 0, 0}));
  engine->GetRootNode()->RemoveChild(sprite, true);
}

// A template cuts its image into cells once, and composites of any size refer to those same cells.
// Only the regions, meaning the positions and sizes, differ between a and b.
TEST_F(StretchFrameTest, CompositesShareTheCellsOfOneDecodedImage) {
  Load(kFrameLine, texturetest::EncodeImage(16, 16, FramePixel));
  MxpUITexture* a = nullptr;
  MxpUITexture* b = nullptr;
  ASSERT_EQ(manager->GetTemplate(L"Frame", 60, 40, &a), S_OK);
  // The image is read once: removing it does not matter any more.
  std::remove(dir.File("frame.png").c_str());
  // Width 16 is the natural width, with columns 4, 8, 4; height 100 makes the rows 4, 92, 4.
  ASSERT_EQ(manager->GetTemplate(L"Frame", 16, 100, &b), S_OK);
  EXPECT_NE(a, b);
  ExpectTiling(b, *manager->FindTemplate(L"Frame"), 16, 100);
  for (int i = 0; i < 9; ++i) {
    // Pointers are compared, not pixels. Region 2 is null in both.
    EXPECT_EQ(a->GetRegion(i)->texture, b->GetRegion(i)->texture) << i;
  }
  // A composite released leaves the cells to the other.
  a->Release();
  // No sprite shows b, yet its cells must have a colour texture after this frame: uploading does
  // not depend on being drawn.
  Draw();
  EXPECT_NE(b->GetRegion(0)->texture->GetColourId(), 0u);
  b->Release();
}

TEST_F(StretchFrameTest, RepeatingCellsAreTiledToTheirPaddedSize) {
  // A 2-pixel growing column of red then green, in a 6-pixel-high frame.
  Load("Stripe:frame.png|2:repeat|6:no\n",
       texturetest::EncodeImage(2, 6, [](uint32_t x, uint32_t) { return x == 0 ? kRedPx : kGreenPx; }, true));
  MxpUITexture* composite = nullptr;
  // One column and one row make a single cell. The growing column takes all 8 pixels of width and
  // the fixed row keeps its 6.
  ASSERT_EQ(manager->GetTemplate(L"Stripe", 8, 6, &composite), S_OK);
  const MxpUITexture* cell = composite->GetRegion(0)->texture;
  ASSERT_NE(cell, nullptr);
  // The 2-pixel column is copied four times side by side. The height stays 6 because that row does
  // not repeat.
  EXPECT_EQ(cell->GetWidth(), 8u);  // tiled out to the padded width
  EXPECT_EQ(cell->GetHeight(), 6u);
  EXPECT_EQ(cell->GetMaskId(), 0u);
  auto* sprite = new MxpUINodeSprite(engine, nullptr);
  sprite->SetTexture(composite);
  sprite->SetScale(MxpIntToFixed(4));
  engine->GetRootNode()->AddChild(sprite);
  const plat::CapturedFrame frame = Draw();
  // Scaled by 4 about the centre: x 64..96, each source pixel 4 wide.
  for (int i = 0; i < 8; ++i) {
    // Samples the middle of each 4-pixel block: x 66 is red, 70 green, 74 red again. A column
    // stretched instead of tiled would show one red half and one green half. The wide tolerance
    // allows for blending between neighbouring pixels.
    EXPECT_TRUE(Near(frame, 64 + i * 4 + 2, 60, i % 2 == 0 ? Rgb{255, 0, 0} : Rgb{0, 255, 0}, 40)) << i;
  }
  engine->GetRootNode()->RemoveChild(sprite, true);
}

// The folders, the template file and the image are all written in another case than the one they
// are asked for in: the call below says WVGA, and the template line says frame.png where the disk
// has Frame.PNG.
TEST_F(StretchFrameTest, FindsTemplateFilesAndImagesWhateverTheirCase) {
  ASSERT_EQ(::mkdir(dir.File("resources").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("resources/wvga").c_str(), 0755), 0);
  texturetest::WriteText(dir.File("resources/wvga/stretchtemplates.TXT"), kFrameLine);
  texturetest::WriteBytes(dir.File("resources/wvga/Frame.PNG"), texturetest::EncodeImage(16, 16, FramePixel));
  ModulePaths::GetInstance()->SetModuleFolder(DevicePath(dir.Path() + "/"));
  // Load is not used because the file has to be found through the module folder. TearDown deletes
  // this manager as well.
  manager = new UITextureStretchManager(engine);
  ASSERT_EQ(manager->AddDataFromResources(L"\\WVGA", false), S_OK);
  ASSERT_NE(manager->FindTemplate(L"Frame"), nullptr);
  MxpUITexture* composite = nullptr;
  ASSERT_EQ(manager->GetTemplate(L"Frame", 30, 30, &composite), S_OK);
  composite->Release();
}

TEST_F(StretchFrameTest, BadImagesAndSizesFailSafely) {
  const std::vector<uint8_t> good = texturetest::EncodeImage(16, 16, FramePixel);
  // Half of the encoded bytes: the file opens, but no image can be made from it.
  const std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  const struct {
    const char* what;
    std::vector<uint8_t> png;  // empty: no image file
    int width, height;
    const char* firstLog;
    // Null for the two size cases, where the image is good and only the request is wrong: 7 is
    // less than the fixed 4 + 4 columns, and 2 less than the fixed 4 + 4 rows.
    const char* againLog;  // a second request for a valid size
  } cases[] = {
      {"missing image", {}, 30, 30, "Failed to open stream for file", "Have not been able to load image from file"},
      {"truncated image", truncated, 30, 30, "Couldn't create a image from file",
       "Have not been able to load image from file"},
      {"image of another size", texturetest::EncodeImage(10, 16, FramePixel), 30, 30,
       "Image width/height does not match sum from template", "Have not been able to load image from file"},
      {"narrower than the fixed columns", good, 7, 30, "Invalid texture width/height. Template:", nullptr},
      {"lower than the fixed rows", good, 30, 2, "Invalid texture width/height. Template:", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case may have left a good image behind, which would let the missing image case
    // succeed.
    std::remove(dir.File("frame.png").c_str());
    delete manager;
    Load(kFrameLine, c.png);
    LogCapture log;
    MxpUITexture* composite = nullptr;
    EXPECT_EQ(manager->GetTemplate(L"Frame", c.width, c.height, &composite), E_FAIL);
    EXPECT_EQ(composite, nullptr);
    EXPECT_TRUE(log.Contains(c.firstLog)) << log.Text();
    if (c.againLog != nullptr) {
      // The image is not read again: the template keeps failing.
      texturetest::WriteBytes(dir.File("frame.png"), good);
      // A capture of its own, so that messages of the first request cannot satisfy this check.
      LogCapture again;
      EXPECT_EQ(manager->GetTemplate(L"Frame", 30, 30, &composite), E_FAIL);
      EXPECT_TRUE(again.Contains(c.againLog)) << again.Text();
    }
  }
  // Without a growing column only the natural width is accepted.
  delete manager;
  // The columns are fixed at 4 + 8 + 4 = 16, so width 17 is refused even though it is larger,
  // while the rows can still grow to 30.
  Load("Fixed:frame.png|4:no,8:no,4:no|4:no,8:repeat,4:no\n", good);
  MxpUITexture* composite = nullptr;
  EXPECT_EQ(manager->GetTemplate(L"Fixed", 17, 30, &composite), E_FAIL);
  ASSERT_EQ(manager->GetTemplate(L"Fixed", 16, 30, &composite), S_OK);
  composite->Release();
}

// --- the shipped template files ---------------------------------------------------

struct Request {
  std::string name;
  bool qvga;
  int width, height;
};

// The sizes the pages ask for, from the resource tests' list.
std::vector<Request> RequestedSizes() {
  // Reads lines of the form name, set, size, such as "Frame WVGA 60x40". A list that cannot be
  // opened comes back empty, which the caller catches by asking for more than 20 requests.
  std::vector<Request> requests;
  std::ifstream in(std::string(VELA_SOURCE_DIR) + "/tests/resources/requested_sizes.txt");
  std::string line;
  while (std::getline(in, line)) {
    // Cuts off a trailing # comment. Without a # the find gives npos and substr keeps the whole
    // line.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string name, set, size;
    // Skips blank lines, pure comments and lines with fewer than three words.
    if (!(words >> name >> set >> size)) continue;
    // Any set other than QVGA is taken as WVGA.
    Request r{name, set == "QVGA", 0, 0};
    EXPECT_EQ(std::sscanf(size.c_str(), "%dx%d", &r.width, &r.height), 2) << line;
    requests.push_back(r);
  }
  return requests;
}

// Builds all shipped templates of both screen sets with the real images and keeps the composites
// alive until one frame has uploaded their cells. The managers are local; the fixture's own stays
// null and serves only its TearDown.
TEST_F(StretchFrameTest, ShippedTemplatesBuildEverySizeThePagesAskFor) {
  ModulePaths::GetInstance()->SetModuleFolder(DevicePath(std::string(VELA_BIN_DIR) + "/"));
  UITextureStretchManager wvga(engine);
  UITextureStretchManager qvga(engine);
  ASSERT_EQ(wvga.AddDataFromResources(L"\\WVGA", false), S_OK);
  ASSERT_EQ(qvga.AddDataFromResources(L"\\QVGA", true), S_OK);
  ASSERT_FALSE(wvga.GetTemplateNames().empty());
  // A page may ask for the same name in either set, so both must define the same templates.
  EXPECT_EQ(wvga.GetTemplateNames(), qvga.GetTemplateNames());

  std::vector<MxpUITexture*> made;
  // Every template loads at its natural size...
  for (UITextureStretchManager* manager : {&wvga, &qvga}) {
    for (const std::wstring& name : manager->GetTemplateNames()) {
      const UITextureStretchTemplate* stretch = manager->FindTemplate(name);
      MxpUITexture* composite = nullptr;
      ASSERT_EQ(manager->GetTemplate(name, stretch->GetNaturalWidth(), stretch->GetNaturalHeight(), &composite), S_OK)
          << std::string(name.begin(), name.end());
      made.push_back(composite);
    }
  }
  // ...and at every size asked for.
  const std::vector<Request> requests = RequestedSizes();
  ASSERT_GT(requests.size(), 20u);
  for (const Request& r : requests) {
    SCOPED_TRACE(testing::Message() << r.name << (r.qvga ? " QVGA " : " WVGA ") << r.width << "x" << r.height);
    UITextureStretchManager& manager = r.qvga ? qvga : wvga;
    // Widens byte by byte, which is enough for names in plain ASCII.
    const std::wstring name(r.name.begin(), r.name.end());
    MxpUITexture* composite = nullptr;
    ASSERT_EQ(manager.GetTemplate(name, r.width, r.height, &composite), S_OK);
    made.push_back(composite);
    ExpectTiling(composite, *manager.FindTemplate(name), r.width, r.height);
    // Tiling alone would also pass for a frame made up of transparent cells; at least one cell
    // must have something to show.
    int visible = 0;
    for (int i = 0; i < composite->GetRegionCount(); ++i) visible += composite->GetRegion(i)->texture != nullptr;
    EXPECT_GT(visible, 0);
  }
  // The cells upload.
  Draw();
  // One check after the frame covers the uploads of all composites, since GL keeps an error until
  // it is asked for.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (const MxpUITexture* composite : made) {
    for (int i = 0; i < composite->GetRegionCount(); ++i) {
      const MxpUITexture* cell = composite->GetRegion(i)->texture;
      if (cell != nullptr) {
        EXPECT_NE(cell->GetColourId(), 0u);
      }
    }
  }
  // Released while both managers still exist; they go out of scope right after this line.
  for (MxpUITexture* composite : made) composite->Release();
}

}  // namespace
