// One stretchable frame: an image cut into a grid of cells whose columns and
// rows either keep their size or grow. CreateTexture builds a composite
// texture of any size the grid allows; the cells are cut from the image on
// first use and shared by every composite made from the template.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"

namespace plat {
class Image;
struct BitmapData;
}  // namespace plat
class MxpUIEngine;
class MxpUITexture;

class UITextureStretchTemplate {
 public:
  // A column (width) or row (height) and whether it grows.
  struct Entry {
    int32_t size = 0;
    bool repeat = false;
  };

  // Cells, images and composites are at most this many pixels on a side.
  static constexpr int32_t kMaxSide = 4096;
  // A template has at most this many cells (columns x rows): each is a
  // texture of its own, and every composite has a region per cell.
  static constexpr size_t kMaxCells = 1024;
  // Cell textures are padded to a power of two of at least this size.
  static constexpr uint32_t kMinPaddedSide = 8;
  // A cell with an alpha below this somewhere keeps an alpha mask.
  static constexpr uint8_t kMaskAlpha = 224;
  // A cell whose alpha is below this everywhere draws nothing.
  static constexpr uint8_t kInvisibleAlpha = 5;

  UITextureStretchTemplate(MxpUIEngine* engine, std::wstring imagePath);
  // Releases the cell textures.
  ~UITextureStretchTemplate();
  UITextureStretchTemplate(const UITextureStretchTemplate&) = delete;
  UITextureStretchTemplate& operator=(const UITextureStretchTemplate&) = delete;

  // Sizes must be positive; the natural size stays within kMaxSide and the
  // cells within kMaxCells (the template parser checks them).
  void AddColumn(int32_t width, bool repeat);
  void AddRow(int32_t height, bool repeat);

  // A new composite texture of width x height whose regions show the cells;
  // the caller owns it (MxpUITexture::Release), the cells stay the
  // template's. The image is read on the first call.
  HRESULT CreateTexture(int width, int height, MxpUITexture** out);
  // S_OK when the grid can be built at width x height; else logs why and
  // gives E_FAIL.
  HRESULT ValidateSize(int width, int height) const;

  // Splits `wanted` pixels over the entries: "no" entries keep their size,
  // "repeat" entries share what is left in proportion to their sizes, and
  // the remainder goes one pixel each to the first growing entries.
  static HRESULT ComputeSizes(const std::vector<Entry>& entries, int32_t natural, int32_t fixed, int32_t wanted,
                              std::vector<int32_t>* sizes);

  const std::wstring& GetImagePath() const { return m_imagePath; }
  const std::vector<Entry>& GetColumns() const { return m_columns; }
  const std::vector<Entry>& GetRows() const { return m_rows; }
  int32_t GetNaturalWidth() const { return m_naturalWidth; }
  int32_t GetNaturalHeight() const { return m_naturalHeight; }
  int32_t GetFixedWidth() const { return m_fixedWidth; }
  int32_t GetFixedHeight() const { return m_fixedHeight; }
  bool HasGrowingColumn() const { return m_hasGrowingColumn; }
  bool HasGrowingRow() const { return m_hasGrowingRow; }
  // Cell textures, row by row; null for a cell that is fully transparent.
  // Empty until the image was read successfully.
  std::vector<MxpUITexture*> GetCellTextures();

 private:
  HRESULT Load();
  HRESULT CutCells(const plat::Image& image, bool withAlpha);
  HRESULT MakeCellTexture(const plat::BitmapData& rgb, const plat::BitmapData* argb, int32_t x, int32_t y,
                          int32_t cellWidth, int32_t cellHeight, bool repeatX, bool repeatY, MxpUITexture** out);
  void ReleaseCells();

  std::wstring m_imagePath;
  std::vector<Entry> m_rows;
  std::vector<Entry> m_columns;
  int32_t m_naturalWidth = 0;
  int32_t m_naturalHeight = 0;
  int32_t m_fixedWidth = 0;
  int32_t m_fixedHeight = 0;
  bool m_hasGrowingColumn = false;
  bool m_hasGrowingRow = false;
  bool m_loaded = false;
  std::vector<MxpUITexture*> m_cells;
  plat::CriticalSection m_lock;
  MxpUIEngine* m_engine;
};
