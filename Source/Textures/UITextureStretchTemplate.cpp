/*
 * Builds a frame of a requested size as a composite of cell textures that are cut from one image
 * and shared. AddColumn and AddRow describe the grid and must be done before the first
 * CreateTexture, as they take no lock and the cells are cut only once. CreateTexture checks the
 * size, loads the image if that was not tried yet (Load, CutCells, then MakeCellTexture per cell),
 * divides the pixels with ComputeSizes and places one region per cell. Cutting and placing both go
 * row by row, so a cell's position in m_cells is its place in the grid.
 */
#include "Source/Textures/UITextureStretchTemplate.h"

#include <cstring>
#include <memory>
#include <new>

#include "Platform/Gfx/ImagingFactory.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Media/MxpStreamFactory.h"
#include "Source/Media/MxpStreamReader.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpMemory.h"

namespace {

// Doubles from the minimum: 8 stays 8, 9 becomes 16, 4096 stays 4096. The size must be positive,
// since a negative one would turn into a huge unsigned number that doubling never reaches.
uint32_t PaddedCellSide(int32_t size) {
  uint32_t padded = UITextureStretchTemplate::kMinPaddedSide;
  while (padded < static_cast<uint32_t>(size)) padded <<= 1;
  return padded;
}

// Fills a padded buffer of paddedWidth x paddedHeight from a cell: row i of
// the first `height` rows and column j of the first `width` columns take the
// cell's pixel (j mod cellWidth, i mod cellHeight), so a repeating cell is
// tiled; the rest repeats the last column to the right and the last row
// downwards, so that filtering at the edge never reads anything else.
template <typename Pixel, typename ReadPixel>
void FillCell(Pixel* buffer, uint32_t paddedWidth, uint32_t paddedHeight, uint32_t width, uint32_t height,
              int32_t cellWidth, int32_t cellHeight, ReadPixel read) {
  // A cell 5 pixels wide in a buffer 8 wide: if it repeats, width is 8 and columns 5 to 7 take
  // cell columns 0 to 2; if not, width is 5 and they copy column 4. Width and height must be at
  // least 1, as the padding reads the last row and column.
  for (uint32_t i = 0; i < height; ++i) {
    Pixel* row = buffer + static_cast<size_t>(i) * paddedWidth;
    const int32_t sourceRow = static_cast<int32_t>(i % static_cast<uint32_t>(cellHeight));
    for (uint32_t j = 0; j < width; ++j) {
      row[j] = read(static_cast<int32_t>(j % static_cast<uint32_t>(cellWidth)), sourceRow);
    }
    for (uint32_t j = width; j < paddedWidth; ++j) row[j] = row[width - 1];
  }
  const Pixel* last = buffer + static_cast<size_t>(height - 1) * paddedWidth;
  for (uint32_t i = height; i < paddedHeight; ++i) {
    // The copied row already has its right-hand padding, so the bottom right corner is filled as
    // well.
    std::memcpy(buffer + static_cast<size_t>(i) * paddedWidth, last, sizeof(Pixel) * paddedWidth);
  }
}

// One pixel of a cell's colour: 8-bit R, G, B, as images keep them.
struct RgbPixel {
  uint8_t r, g, b;
};
// Pixels are copied from packed 24-bit rows and handed to the engine as plain bytes; a padding
// byte in the struct would shift every pixel after the first.
static_assert(sizeof(RgbPixel) == 3);

// The bitmap covers the cell and its rows are as long as they claim.
bool CoversCell(const plat::BitmapData& data, uint32_t bytesPerPixel, int32_t x, int32_t y, int32_t width,
                int32_t height) {
  // Sums are made in 64 bits so that a large offset cannot wrap round and pass.
  return data.scan0 != nullptr && x >= 0 && y >= 0 && static_cast<int64_t>(x) + width <= data.width &&
         static_cast<int64_t>(y) + height <= data.height &&
         static_cast<int64_t>(data.stride) >= static_cast<int64_t>(data.width) * bytesPerPixel;
}

}  // namespace

UITextureStretchTemplate::UITextureStretchTemplate(MxpUIEngine* engine, std::wstring imagePath)
    : m_imagePath(std::move(imagePath)), m_engine(engine) {}

UITextureStretchTemplate::~UITextureStretchTemplate() { ReleaseCells(); }

// Entries may be null, for invisible cells. Clearing the list also matters after a failed cut,
// because CreateTexture takes an empty list to mean that there is no image.
void UITextureStretchTemplate::ReleaseCells() {
  for (MxpUITexture* cell : m_cells) {
    if (cell != nullptr) cell->Release();
  }
  m_cells.clear();
}

// The natural width counts every column, the fixed width only those that keep their size. Columns
// of 10 fixed, 20 growing and 10 fixed give 40 and 20, and the difference is what ComputeSizes
// scales.
void UITextureStretchTemplate::AddColumn(int32_t width, bool repeat) {
  m_columns.push_back({width, repeat});
  m_naturalWidth += width;
  if (repeat) {
    m_hasGrowingColumn = true;
  } else {
    m_fixedWidth += width;
  }
}

void UITextureStretchTemplate::AddRow(int32_t height, bool repeat) {
  m_rows.push_back({height, repeat});
  m_naturalHeight += height;
  if (repeat) {
    m_hasGrowingRow = true;
  } else {
    m_fixedHeight += height;
  }
}

// The list is a copy, but no references are added: the textures still belong to the template and
// go when it does.
std::vector<MxpUITexture*> UITextureStretchTemplate::GetCellTextures() {
  plat::Lock lock(m_lock);
  return m_cells;
}

HRESULT UITextureStretchTemplate::ValidateSize(int width, int height) const {
  // With columns of 10 fixed, 20 growing and 10 fixed, a width of 20 passes and squeezes the
  // middle to nothing, while 19 fails. Without a growing column only the natural width passes.
  if (width < m_fixedWidth || height < m_fixedHeight || (width != m_naturalWidth && !m_hasGrowingColumn) ||
      (height != m_naturalHeight && !m_hasGrowingRow)) {
    MXP_LOG_ERROR("Invalid texture width/height. Template: %ls\n", m_imagePath.c_str());
    return E_FAIL;
  }
  return S_OK;
}

HRESULT UITextureStretchTemplate::ComputeSizes(const std::vector<Entry>& entries, int32_t natural, int32_t fixed,
                                               int32_t wanted, std::vector<int32_t>* sizes) {
  if (sizes == nullptr) return E_POINTER;
  sizes->clear();
  // Kept in 64 bits so that size times rest below cannot overflow.
  const int64_t growing = static_cast<int64_t>(natural) - fixed;
  const int64_t rest = static_cast<int64_t>(wanted) - fixed;
  // Nothing to share out, or less than the fixed part: no split exists.
  if (rest < 0 || (growing <= 0 && wanted != natural)) return E_INVALIDARG;
  try {
    // Reserving first keeps the later push_back calls from allocating, so this is the one place
    // that can run out of memory.
    sizes->reserve(entries.size());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  int64_t sum = 0;
  for (const Entry& entry : entries) {
    // Rounds down. Entries of 10 fixed, 3 and 4 growing, stretched from 17 to 20, have 10 pixels
    // to share over 7: 3 * 10 / 7 gives 4 and 4 * 10 / 7 gives 5, which makes 19 in all.
    const int64_t size = entry.repeat && growing > 0 ? entry.size * rest / growing : entry.size;
    sizes->push_back(static_cast<int32_t>(size));
    sum += size;
  }
  // Each growing entry lost less than one pixel to rounding, so fewer pixels are left than there
  // are growing entries and one pass is enough. In the example the first growing entry gets the
  // missing pixel: 10, 5, 5.
  for (size_t i = 0; i < entries.size() && sum < wanted; ++i) {
    if (!entries[i].repeat) continue;
    ++(*sizes)[i];
    ++sum;
  }
  // Reached when the natural and fixed totals passed in do not belong to the entries.
  if (sum != wanted) {
    MXP_LOG_ERROR("Did not get wanted width. Error in algorithm.\n");
    sizes->clear();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT UITextureStretchTemplate::CreateTexture(int width, int height, MxpUITexture** out) {
  if (out == nullptr) return E_INVALIDARG;
  plat::Lock lock(m_lock);
  // Comes before loading, so that a bad size neither opens the image nor uses up the single
  // attempt.
  HRESULT hr = ValidateSize(width, height);
  if (FAILED(hr)) return hr;
  if (!m_loaded) {
    // Set before the outcome is known, so a failed load is not repeated: the first caller gets the
    // error from Load, later ones E_FAIL from the empty cell list.
    m_loaded = true;
    hr = Load();
    if (FAILED(hr)) return hr;
  }
  if (m_cells.empty()) {
    MXP_LOG_ERROR("Have not been able to load image from file %ls\n", m_imagePath.c_str());
    return E_FAIL;
  }
  std::vector<int32_t> widths;
  std::vector<int32_t> heights;
  // ValidateSize has already refused the sizes that cannot be divided, so lack of memory is the
  // failure left to report.
  if (FAILED(ComputeSizes(m_columns, m_naturalWidth, m_fixedWidth, width, &widths)) ||
      FAILED(ComputeSizes(m_rows, m_naturalHeight, m_fixedHeight, height, &heights))) {
    MXP_LOG_ERROR("Out of memory when calculating sizes for texture stretching\n");
    return E_OUTOFMEMORY;
  }
  MxpUITexture* composite = new (std::nothrow) MxpUITexture(m_engine);
  if (composite == nullptr) {
    MXP_LOG_ERROR("Out of memory when allocating texture\n");
    return E_OUTOFMEMORY;
  }
  composite->SetSize(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  composite->SetExtents(kMxpFixedOne, kMxpFixedOne);
  std::vector<MxpUITextureRegion> regions;
  try {
    // Makes room for every region now, so that the loop below cannot throw while the composite is
    // held by a plain pointer.
    regions.reserve(m_cells.size());
  } catch (const std::bad_alloc&) {
    MXP_LOG_ERROR("Out of memory when allocating child textures\n");
    composite->Release();
    return E_OUTOFMEMORY;
  }
  int32_t y = 0;
  // Runs on from row to row without a reset, in step with the order in which CutCells stored the
  // cells.
  size_t cell = 0;
  for (size_t r = 0; r < heights.size(); ++r) {
    int32_t x = 0;
    for (size_t c = 0; c < widths.size(); ++c, ++cell) {
      // Invisible cells get a region with a null texture, and a squeezed entry one of zero width
      // or height. Widths of 10, 5, 5 put the cells of a row at x 0, 10 and 15.
      regions.push_back({m_cells[cell], x, y, widths[c], heights[r]});
      x += widths[c];
    }
    y += heights[r];
  }
  composite->SetRegions(std::move(regions));
  *out = composite;
  return S_OK;
}

HRESULT UITextureStretchTemplate::Load() {
  IStream* stream = nullptr;
  HRESULT hr = MxpStreamFactory::CreateFileStream(m_imagePath, 0, &stream);
  if (FAILED(hr) || stream == nullptr) {
    MXP_LOG_ERROR("Failed to open stream for file %ls\n", m_imagePath.c_str());
    return FAILED(hr) ? hr : E_FAIL;
  }
  plat::ImagingFactory imaging;
  std::unique_ptr<plat::Image> image;
  {
    // The reader ends with this block, before the stream it reads from is released.
    MxpStreamReader reader(stream);
    hr = imaging.CreateImageFromStream(&reader, &image);
  }
  // The checks form one chain so that each failure still reaches the clean-up below. The image
  // must have exactly the natural size, since cells cut at running offsets then cover it without
  // gap or overlap.
  plat::ImageInfo info;
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't create a image from file %ls\n", m_imagePath.c_str());
  } else if (FAILED(hr = image->GetImageInfo(&info))) {
    MXP_LOG_ERROR("Couldn't get image information from file\n");
  } else if (info.width != static_cast<uint32_t>(m_naturalWidth) ||
             info.height != static_cast<uint32_t>(m_naturalHeight)) {
    MXP_LOG_ERROR("Image width/height does not match sum from template: %ls\n", m_imagePath.c_str());
    hr = E_FAIL;
  } else {
    hr = CutCells(*image, info.hasAlpha);
  }
  // The image was made from the stream, so it goes first.
  image.reset();
  const uint32_t left = stream->Release();
  // A count that is not zero is only logged; the result stays that of the load.
  if (left != 0) MXP_LOG_ERROR("pStream->Release() returned 0x%X for file %ls\n", left, m_imagePath.c_str());
  return hr;
}

// Colour is taken from a 24-bit copy of the image and alpha from a separate 32-bit copy, made only
// if the image has alpha. Both stay locked while the cells are cut, so every way out after a lock
// has to unlock.
HRESULT UITextureStretchTemplate::CutCells(const plat::Image& image, bool withAlpha) {
  plat::ImagingFactory imaging;
  const uint32_t width = static_cast<uint32_t>(m_naturalWidth);
  const uint32_t height = static_cast<uint32_t>(m_naturalHeight);
  std::unique_ptr<plat::Bitmap> rgbBitmap;
  plat::BitmapData rgb;
  if (FAILED(imaging.CreateBitmapFromImage(image, width, height, plat::PixelFormat::Rgb24, &rgbBitmap))) {
    MXP_LOG_ERROR("Couldn't create an RGB bitmap. %ls\n", m_imagePath.c_str());
    return E_FAIL;
  }
  if (FAILED(rgbBitmap->LockBits(&rgb))) {
    MXP_LOG_ERROR("Couldn't lock RGB bitmap data. %ls\n", m_imagePath.c_str());
    return E_FAIL;
  }
  std::unique_ptr<plat::Bitmap> argbBitmap;
  plat::BitmapData argb;
  if (withAlpha) {
    if (FAILED(imaging.CreateBitmapFromImage(image, width, height, plat::PixelFormat::Argb32, &argbBitmap))) {
      MXP_LOG_ERROR("Couldn't create an ARGB bitmap. %ls\n", m_imagePath.c_str());
      rgbBitmap->UnlockBits();
      return E_FAIL;
    }
    if (FAILED(argbBitmap->LockBits(&argb))) {
      MXP_LOG_ERROR("Couldn't lock ARGB bitmap data. %ls\n", m_imagePath.c_str());
      rgbBitmap->UnlockBits();
      return E_FAIL;
    }
  }
  HRESULT hr = S_OK;
  try {
    // With room for the whole grid, the push_back below cannot throw and lose a new cell. From
    // here on errors are kept in hr instead of returned, to reach the unlocking at the end.
    m_cells.reserve(m_rows.size() * m_columns.size());
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  int32_t y = 0;
  for (size_t r = 0; r < m_rows.size() && SUCCEEDED(hr); ++r) {
    int32_t x = 0;
    for (size_t c = 0; c < m_columns.size() && SUCCEEDED(hr); ++c) {
      MxpUITexture* cell = nullptr;
      hr = MakeCellTexture(rgb, withAlpha ? &argb : nullptr, x, y, m_columns[c].size, m_rows[r].size,
                           m_columns[c].repeat, m_rows[r].repeat, &cell);
      // A null cell is stored too; leaving it out would shift every later cell to the wrong place.
      if (SUCCEEDED(hr)) m_cells.push_back(cell);
      x += m_columns[c].size;
    }
    y += m_rows[r].size;
  }
  // All or nothing: a partial list would not be empty, so CreateTexture would take it for a full
  // grid and read past its end.
  if (FAILED(hr)) ReleaseCells();
  rgbBitmap->UnlockBits();
  if (argbBitmap != nullptr) argbBitmap->UnlockBits();
  return hr;
}

HRESULT UITextureStretchTemplate::MakeCellTexture(const plat::BitmapData& rgb, const plat::BitmapData* argb,
                                                  int32_t x, int32_t y, int32_t cellWidth, int32_t cellHeight,
                                                  bool repeatX, bool repeatY, MxpUITexture** out) {
  *out = nullptr;
  // The offsets below are computed with unsigned strides, which a negative one would break.
  if (rgb.stride < 0 || (argb != nullptr && argb->stride < 0)) {
    MXP_LOG_ERROR("Handling of negative stride (bottom-up image data) is not implemented.\n");
    return E_FAIL;
  }
  // Comes before any pixel is read, and also guarantees the sides of at least 1 that
  // PaddedCellSide and FillCell need.
  if (cellWidth < 1 || cellHeight < 1 || !CoversCell(rgb, sizeof(RgbPixel), x, y, cellWidth, cellHeight) ||
      (argb != nullptr && !CoversCell(*argb, 4, x, y, cellWidth, cellHeight))) {
    MXP_LOG_ERROR("Cell at %d, %d of %d x %d pixels lies outside the image %ls\n", x, y, cellWidth, cellHeight,
                  m_imagePath.c_str());
    return E_FAIL;
  }
  if (m_engine == nullptr) {
    MXP_LOG_ERROR("No engine to make the cell textures of %ls\n", m_imagePath.c_str());
    return E_UNEXPECTED;
  }
  const uint32_t paddedWidth = PaddedCellSide(cellWidth);
  const uint32_t paddedHeight = PaddedCellSide(cellHeight);
  // A growing axis uses the whole padded side, filled with tiles; a fixed one uses just the cell,
  // and the rest is padding. A 5 x 12 cell that grows only sideways gets a buffer of 8 x 16, of
  // which 8 x 12 are used.
  const uint32_t width = repeatX ? paddedWidth : static_cast<uint32_t>(cellWidth);
  const uint32_t height = repeatY ? paddedHeight : static_cast<uint32_t>(cellHeight);
  const size_t pixels = static_cast<size_t>(paddedWidth) * paddedHeight;

  auto* colour = static_cast<RgbPixel*>(mxp_malloc(pixels * sizeof(RgbPixel)));
  FillCell(colour, paddedWidth, paddedHeight, width, height, cellWidth, cellHeight, [&](int32_t cx, int32_t cy) {
    RgbPixel value;
    std::memcpy(&value,
                rgb.scan0 + static_cast<size_t>(y + cy) * rgb.stride + static_cast<size_t>(x + cx) * sizeof(RgbPixel),
                sizeof(RgbPixel));
    return value;
  });

  // Stays null for an opaque cell.
  uint8_t* mask = nullptr;
  if (argb != nullptr) {
    mask = static_cast<uint8_t*>(mxp_malloc(pixels));
    // Both flags are settled while the mask is filled, since FillCell reads every pixel of the
    // cell at least once. Alpha of 4 everywhere makes the cell invisible; 230 everywhere drops the
    // mask, so the cell is drawn opaque; a single 100 keeps the mask with all its values.
    bool translucent = false;
    bool invisible = true;
    FillCell(mask, paddedWidth, paddedHeight, width, height, cellWidth, cellHeight, [&](int32_t cx, int32_t cy) {
      const uint8_t alpha =
          argb->scan0[static_cast<size_t>(y + cy) * argb->stride + static_cast<size_t>(x + cx) * 4 + 3];
      if (alpha < kMaskAlpha) translucent = true;
      if (alpha >= kInvisibleAlpha) invisible = false;
      return alpha;
    });
    if (invisible) {
      mxp_free(colour);
      mxp_free(mask);
      // Success with a null texture, which the caller stores as an empty cell.
      return S_OK;
    }
    if (!translucent) {
      mxp_free(mask);
      mask = nullptr;
    }
  }
  const HRESULT hr = m_engine->CreateTextureFromRgbPixels(width, height, paddedWidth, paddedHeight,
                                                          reinterpret_cast<uint8_t*>(colour), mask, out);
  // The buffers are freed here only on failure; after a success this method no longer touches
  // them.
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't create the texture of a cell of %ls (0x%X)\n", m_imagePath.c_str(),
                  static_cast<unsigned>(hr));
    mxp_free(colour);
    mxp_free(mask);
    *out = nullptr;
  }
  return hr;
}
