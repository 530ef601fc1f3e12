#include "Source/Engine/MxpUITexture.h"

#include "Source/Engine/MxpUIEngine.h"

#include <atomic>

bool MxpUITexture::Bind(int unit) {
  const GLuint id = unit == 0 ? m_colourId : m_maskId;
  if (id == 0 || m_engine == nullptr) return false;
  return m_engine->BindTexture(id);
}

void MxpUITexture::Unbind() {
  if (m_engine != nullptr && m_engine->IsRenderThread()) glDisable(GL_TEXTURE_2D);
}

const MxpUITextureRegion* MxpUITexture::GetRegion(int i) const {
  if (i < 0 || i >= static_cast<int>(m_regions.size())) return nullptr;
  return &m_regions[static_cast<size_t>(i)];
}

void MxpUITexture::Release() {
  // The engine forgets the ids it remembers as bound when it deletes them on
  // the render thread.
  if (m_engine != nullptr) m_engine->DeleteTexture(this);
  m_colourId = 0;
  m_maskId = 0;
  m_regions.clear();
  delete this;
}

uint32_t MxpUITexture::NextSerial() {
  static std::atomic<uint32_t> serial{0};
  uint32_t next = ++serial;
  // 0 means "never uploaded"; the counter wraps after four billion uploads.
  if (next == 0) next = ++serial;
  return next;
}
