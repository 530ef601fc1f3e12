// The engine's texture record: GL ids of the colour image and of the
// optional alpha mask (0 until uploaded on the render thread), the image size
// inside the padded texture, the u and v extents of the image in 16.16, and
// the regions of a composite texture.
#pragma once

#include <GLES/gl.h>

#include <cstdint>
#include <vector>

#include "Source/Engine/MxpFixed.h"

class MxpUIEngine;
class MxpUITexture;

// One cell of a composite texture, in pixels of the composite.
struct MxpUITextureRegion {
  MxpUITexture* texture = nullptr;  // not owned; null draws nothing
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class MxpUITexture {
 public:
  explicit MxpUITexture(MxpUIEngine* engine) : m_engine(engine) {}
  MxpUITexture(const MxpUITexture&) = delete;
  MxpUITexture& operator=(const MxpUITexture&) = delete;

  // Render thread: unit 0 binds the colour id, 1 the mask id, on the active
  // texture unit. False when that id is 0 (not uploaded, or no mask).
  bool Bind(int unit);
  void Unbind();
  // Hands the GL ids to the engine for deletion (or drops a pending upload)
  // and deletes the record.
  void Release();

  MxpUIEngine* GetEngine() const { return m_engine; }
  GLuint GetColourId() const { return m_colourId; }
  GLuint GetMaskId() const { return m_maskId; }
  uint32_t GetWidth() const { return m_width; }
  uint32_t GetHeight() const { return m_height; }
  MxpFixed GetUExtent() const { return m_uExtent; }
  MxpFixed GetVExtent() const { return m_vExtent; }
  int GetRegionCount() const { return static_cast<int>(m_regions.size()); }
  // Null unless 0 <= i < count.
  const MxpUITextureRegion* GetRegion(int i) const;

  // For the engine and the builders of composite textures.
  void SetSize(uint32_t width, uint32_t height) {
    m_width = width;
    m_height = height;
  }
  void SetExtents(MxpFixed u, MxpFixed v) {
    m_uExtent = u;
    m_vExtent = v;
  }
  void SetRegions(std::vector<MxpUITextureRegion> regions) { m_regions = std::move(regions); }
  void SetColourId(GLuint id) {
    m_colourId = id;
    m_serial = NextSerial();
  }
  void SetMaskId(GLuint id) {
    m_maskId = id;
    m_serial = NextSerial();
  }
  // Changes with every upload: GL ids and texture records are reused, the
  // serial tells one picture from the next (0 before the first upload).
  uint32_t GetSerial() const { return m_serial; }

 private:
  ~MxpUITexture() = default;
  static uint32_t NextSerial();

  MxpUIEngine* m_engine;
  GLuint m_colourId = 0;
  GLuint m_maskId = 0;
  uint32_t m_serial = 0;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  MxpFixed m_uExtent = 0;
  MxpFixed m_vExtent = 0;
  std::vector<MxpUITextureRegion> m_regions;
};
