#include "Source/Engine/MxpUIEngine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Platform/Core/HeapPolicy.h"
#include "Platform/Core/SystemThread.h"
#include "Platform/Gfx/FrameCapture.h"
#include "Platform/Gfx/FrameStats.h"
#include "Platform/Gfx/GfxSurface.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Window/ScreenMetrics.h"
#include "Source/Engine/MxpUINode.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Runtime/MxpFrameScheduler.h"
#include "Source/Runtime/MxpMemory.h"

using namespace plat;

namespace {
constexpr GLenum kUnit0 = GL_TEXTURE0;
// Free heap kept for the next frame, and the size up to which a block is
// taken from the heap (a larger one, a big image, is mapped on its own).
// The playing player page frees about 4 MB a frame: the kept amount must
// stay well above what any page's frame frees, or the heap's top is given
// back and faulted in again every frame.
constexpr size_t kKeptFreeHeapBytes = 32u << 20;
constexpr size_t kHeapBlockBytes = 1u << 20;

unsigned EglError() { return static_cast<unsigned>(eglGetError()); }
}  // namespace

MxpUIEngine::MxpUIEngine() {
  m_workAreaTop = ScreenMetrics::WorkAreaTop();
  uint32_t menuBar = 0;
  if (RegistryStore::Get().GetDword(RegistryRoot::CurrentUser, L"\\ControlPanel\\Sip", L"MenuBarHeight", &menuBar)) {
    m_menuBarHeight = static_cast<int32_t>(std::min<uint32_t>(menuBar, 0x7FFFFFFFu));
  }
}

// An engine deleted without Release still lets the set-up thread end first:
// it uses the surface backend.
MxpUIEngine::~MxpUIEngine() {
  if (m_eglThread != nullptr) m_eglThread->Wait(kInfinite);
}

bool MxpUIEngine::ReadLandscape() const {
  const ScreenState screen = ScreenMetrics::Get();
  return screen.width > screen.height;
}

bool MxpUIEngine::IsLandscape() const {
  plat::Lock lock(m_engineLock);
  return m_landscape;
}

const char* MxpUIEngine::GetSurfaceKind() const { return m_surface != nullptr ? m_surface->Name() : ""; }

struct MxpUIEngine::EglSetUp {
  HRESULT result = E_FAIL;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext context = EGL_NO_CONTEXT;
};

struct MxpUIEngine::PreparedGraphics {
  plat::WindowHandle window = nullptr;
  std::unique_ptr<GfxSurface> surface;
  std::shared_ptr<SystemThread> thread;
  std::shared_ptr<EglSetUp> setUp;
};

namespace {
// The one set-up started ahead of the engine, until an engine takes it.
plat::CriticalSection g_preparedLock;
}  // namespace
MxpUIEngine::PreparedGraphics MxpUIEngine::s_prepared;

MxpUIEngine::PreparedGraphics MxpUIEngine::StartEglSetUp(WindowHandle window) {
  PreparedGraphics prepared;
  prepared.window = window;
  prepared.surface = GfxSurface::ForWindow(window);
  prepared.setUp = std::make_shared<EglSetUp>();
  GfxSurface* surface = prepared.surface.get();
  std::shared_ptr<EglSetUp> setUp = prepared.setUp;
  uint32_t error = 0;
  prepared.thread = SystemThread::Start(
      [surface, setUp]() -> uint32_t {
        SystemThread::SetCurrentName("vela-egl");
        MakeEglObjects(surface, setUp.get());
        // The thread's own EGL state (its error, its bound API) goes with it.
        eglReleaseThread();
        return 0;
      },
      &error);
  if (prepared.thread == nullptr) {
    // No thread: the set-up runs here.
    MXP_LOG_WARNING("No thread for the EGL set-up (error %u): it runs on the calling thread\n", error);
    MakeEglObjects(surface, setUp.get());
  }
  return prepared;
}

void MxpUIEngine::PrepareGraphics(WindowHandle window) {
  if (window == nullptr) return;
  plat::Lock lock(g_preparedLock);
  if (s_prepared.surface != nullptr) return;
  s_prepared = StartEglSetUp(window);
}

void MxpUIEngine::DiscardPreparedGraphics() {
  PreparedGraphics prepared;
  {
    plat::Lock lock(g_preparedLock);
    prepared = std::move(s_prepared);
    s_prepared = PreparedGraphics();
  }
  if (prepared.thread != nullptr) prepared.thread->Wait(kInfinite);
  if (prepared.setUp == nullptr || prepared.setUp->display == EGL_NO_DISPLAY) return;
  if (prepared.setUp->context != EGL_NO_CONTEXT) eglDestroyContext(prepared.setUp->display, prepared.setUp->context);
  eglTerminate(prepared.setUp->display);
}

HRESULT MxpUIEngine::Init(WindowHandle window) {
  const HRESULT hr = BeginInit(window);
  return FAILED(hr) ? hr : CompleteInit();
}

HRESULT MxpUIEngine::BeginInit(WindowHandle window) {
  m_imaging.reset(new (std::nothrow) ImagingFactory());
  if (m_imaging == nullptr) {
    MXP_LOG_ERROR("Failed to create IImagingFactory instance\n");
    return E_OUTOFMEMORY;
  }
  m_window = window;
  Rect rect;
  if (window == nullptr || !WindowManager::Get().GetWindowRect(window, &rect)) {
    MXP_LOG_ERROR("Couldn't retrieve HDC\n");
    return E_FAIL;
  }
  // The rasterizer's per-frame memory stays with the process between frames
  // (1 to 4 MB on the busiest pages) instead of being faulted in
  // anew, zeroed, for every frame. An allocator that refuses (a sanitizer's)
  // only costs time.
  if (!HeapPolicy::KeepFreedMemory(kKeptFreeHeapBytes, kHeapBlockBytes)) {
    MXP_LOG_INFO("The allocator keeps its own thresholds: frames may fault their memory in again\n");
  }
  // The set-up begun for this window when it was made, else one begun now.
  PreparedGraphics prepared;
  {
    plat::Lock lock(g_preparedLock);
    if (s_prepared.window == window) {
      prepared = std::move(s_prepared);
      s_prepared = PreparedGraphics();
    }
  }
  DiscardPreparedGraphics();
  if (prepared.surface == nullptr) prepared = StartEglSetUp(window);
  m_surface = std::move(prepared.surface);
  m_eglThread = std::move(prepared.thread);
  m_eglSetUp = std::move(prepared.setUp);
  m_renderThread = std::this_thread::get_id();

  m_root = new (std::nothrow) MxpUINode(this);
  if (m_root == nullptr) {
    MXP_LOG_ERROR("Couldn't allocate the root node\n");
    return E_OUTOFMEMORY;
  }
  SetProjection();
  plat::Lock lock(m_engineLock);
  m_landscape = ReadLandscape();
  m_previousLandscape = m_landscape;
  return S_OK;
}

void MxpUIEngine::MakeEglObjects(GfxSurface* surface, EglSetUp* out) {
  const EGLDisplay display = surface->GetDisplay();
  if (display == EGL_NO_DISPLAY) {
    MXP_LOG_ERROR("Couldn't retrieve OpenGL display (0x%X)\n", EglError());
    return;
  }
  if (!eglInitialize(display, nullptr, nullptr)) {
    MXP_LOG_ERROR("Couldn't initialize OpenGL (0x%X)\n", EglError());
    return;
  }
  out->display = display;
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint attributes[] = {EGL_RED_SIZE,     5,
                               EGL_GREEN_SIZE,   6,
                               EGL_BLUE_SIZE,    5,
                               EGL_ALPHA_SIZE,   0,
                               EGL_DEPTH_SIZE,   16,
                               EGL_STENCIL_SIZE, EGL_DONT_CARE,
                               EGL_SURFACE_TYPE, surface->SurfaceTypeBit(),
                               EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                               EGL_NONE};
  // Every matching config is looked at, and the colour buffer is taken
  // with 8 bits a channel and no alpha where the display offers one, else
  // the 16-bit RGB 565 asked for, else the first: the software rasterizer
  // does not dither (GL_DITHER changes nothing), so a 16-bit buffer would
  // band every smooth fade into steps of alternately green and pink tint.
  EGLint count = 0;
  std::vector<EGLConfig> configs;
  if (eglChooseConfig(display, attributes, nullptr, 0, &count) && count > 0) {
    configs.resize(static_cast<size_t>(count));
    if (!eglChooseConfig(display, attributes, configs.data(), count, &count)) count = 0;
  }
  if (count < 1) {
    MXP_LOG_ERROR("Couldn't retrieve OpenGL configurations (0x%X)\n", EglError());
    return;
  }
  out->config = configs[0];
  int best = 0;
  for (EGLint i = 0; i < count; ++i) {
    EGLint r = 0, g = 0, b = 0, a = 0;
    eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &r);
    eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &b);
    eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &a);
    const bool deep = r == 8 && g == 8 && b == 8;
    const int rank = deep && a == 0 ? 3 : deep ? 2 : r == 5 && g == 6 && b == 5 && a == 0 ? 1 : 0;
    if (rank > best) {
      best = rank;
      out->config = configs[i];
    }
  }
  // A context current on no thread may be made current on any.
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  out->context = eglCreateContext(display, out->config, EGL_NO_CONTEXT, contextAttributes);
  if (out->context == EGL_NO_CONTEXT) {
    MXP_LOG_ERROR("Couldn't retrieve OpenGL context (0x%X)\n", EglError());
    return;
  }
  out->result = S_OK;
}

void MxpUIEngine::TakeEglObjects() {
  if (m_eglThread != nullptr) {
    // Its end is the hand-over: what it made is read only after it.
    m_eglThread->Wait(kInfinite);
    m_eglThread.reset();
  }
  if (m_eglSetUp == nullptr) return;
  m_display = m_eglSetUp->display;
  m_config = m_eglSetUp->config;
  m_context = m_eglSetUp->context;
  m_eglSetUp.reset();
}

HRESULT MxpUIEngine::CompleteInit() {
  if (m_graphicsReady) return S_OK;
  if (m_window == nullptr || m_surface == nullptr || !IsRenderThread()) return E_UNEXPECTED;
  TakeEglObjects();
  if (m_display == EGL_NO_DISPLAY || m_context == EGL_NO_CONTEXT) return E_FAIL;
  Rect rect;
  if (!WindowManager::Get().GetWindowRect(m_window, &rect)) {
    MXP_LOG_ERROR("Couldn't retrieve HDC\n");
    return E_FAIL;
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  m_eglSurface = m_surface->CreateSurface(m_display, m_config, rect);
  if (m_eglSurface == EGL_NO_SURFACE) {
    MXP_LOG_ERROR("Couldn't retrieve OpenGL surface (0x%X)\n", EglError());
    return E_FAIL;
  }
  if (!eglMakeCurrent(m_display, m_eglSurface, m_eglSurface, m_context)) {
    MXP_LOG_ERROR("Couldn't set current OpenGL surface (0x%X)\n", EglError());
    return E_FAIL;
  }
  m_graphicsReady = true;
  m_keepsContents = m_surface->KeepsContents(m_display, m_eglSurface);
  MXP_LOG_INFO("Frames draw %s\n", m_keepsContents ? "what changed" : "whole (the surface keeps no pixels)");

  glShadeModel(GL_SMOOTH);
  // OpenGL ES 1.1 has no polygon smoothing hint.
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_POINT_SMOOTH_HINT, GL_NICEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_ALPHA_TEST);
  glDepthMask(GL_FALSE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glClearColorx(0, 0, 0, kMxpFixedOne);
  // Texture rows are tightly packed: 1- and 2-pixel rows are not 4 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  GLint units = 1;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  m_textureUnits = std::clamp(units, 1, kMaxTextureUnits);
  m_activeUnit = 0;
  glActiveTexture(kUnit0);
  glClientActiveTexture(kUnit0);
  std::fill(std::begin(m_boundTexture), std::end(m_boundTexture), 0u);
  glGenTextures(1, &m_whiteTexture);
  if (m_whiteTexture != 0) {
    static const uint8_t kWhite[3] = {0xFF, 0xFF, 0xFF};
    TextureRequest white;
    white.paddedWidth = 1;
    white.paddedHeight = 1;
    UploadImage(m_whiteTexture, white, GL_RGB, GL_UNSIGNED_BYTE, kWhite);
  }
  SetProjection();
  return S_OK;
}

void MxpUIEngine::SetProjection() {
  Rect rect;
  if (m_window == nullptr || !WindowManager::Get().GetWindowRect(m_window, &rect)) return;
  const int32_t w = rect.Width();
  const int32_t h = rect.Height();
  PlaceSurface(rect);
  m_viewWidth = w;
  m_viewHeight = h;
  m_viewLeft = -(w / 2);
  m_viewTop = -(h / 2);
  m_viewRight = w / 2 - 1;
  m_viewBottom = h / 2 - 1;
  if (!IsRenderThread() || !m_graphicsReady) return;
  m_damage.RedrawAll();
  // The whole surface, one view unit per pixel: pixel column i covers view
  // x from left + i to left + i + 1, so textures map texel to pixel and the
  // last column and the top row are drawn like the rest.
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthox(MxpIntToFixed(m_viewLeft), MxpIntToFixed(m_viewLeft + w), MxpIntToFixed(m_viewTop + h),
           MxpIntToFixed(m_viewTop), -kMxpFixedOne, kMxpFixedOne);
  glFlush();
}

void MxpUIEngine::PlaceSurface(const Rect& rect) {
  if (m_surface == nullptr || m_eglSurface == EGL_NO_SURFACE || !IsRenderThread()) return;
  if (m_surface->Place(m_display, m_config, &m_eglSurface, rect)) {
    if (!eglMakeCurrent(m_display, m_eglSurface, m_eglSurface, m_context)) {
      MXP_LOG_ERROR("Couldn't set current OpenGL surface (0x%X)\n", EglError());
    }
    m_keepsContents = m_surface->KeepsContents(m_display, m_eglSurface);
  }
  // A moved window shows what is under it until drawn again.
  m_damage.RedrawAll();
}

void MxpUIEngine::UpdateOrientation(bool force) {
  plat::Lock lock(m_engineLock);
  m_previousLandscape = m_landscape;
  const bool landscape = ReadLandscape();
  if (landscape != m_landscape || force) {
    m_landscape = landscape;
    m_orientationChanged = true;
  }
}

void MxpUIEngine::RenewWindowPlacement() { m_placementPending = true; }

void MxpUIEngine::AddOrientationListener(IMxpOrientationChangeLisener* listener) {
  if (listener == nullptr) return;
  plat::Lock lock(m_engineLock);
  if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
    m_listeners.push_back(listener);
  }
}

void MxpUIEngine::QueueNodeRelease(MxpUINode* node) {
  {
    plat::Lock lock(m_nodeReleaseLock);
    m_nodesToRelease.push_back(node);
  }
  // Destroyed by the next pass, which need not wait for anything else.
  MxpFrameScheduler::Wake();
}

void MxpUIEngine::ReleaseQueuedNodes() {
  for (;;) {
    std::vector<MxpUINode*> nodes;
    {
      plat::Lock lock(m_nodeReleaseLock);
      nodes.swap(m_nodesToRelease);
    }
    if (nodes.empty()) return;
    for (MxpUINode* node : nodes) node->Release();
  }
}

void MxpUIEngine::PrepareFrame() {
  ProcessTextureQueue();
  std::fill(std::begin(m_heads), std::end(m_heads), nullptr);
  // Nodes released on other threads are gone only now, when no draw list
  // holds them any more.
  ReleaseQueuedNodes();
  if (m_root != nullptr) m_root->CollectDrawList(m_heads);
  ProcessTextureQueue();
}

bool MxpUIEngine::BindTexture(GLuint id) {
  if (id == 0 || !IsRenderThread()) return false;
  glEnable(GL_TEXTURE_2D);
  GLuint& bound = m_boundTexture[m_activeUnit];
  if (bound != id) {
    glBindTexture(GL_TEXTURE_2D, id);
    bound = id;
  }
  return true;
}

void MxpUIEngine::SelectTextureUnit(int unit) {
  if (!IsRenderThread()) return;
  unit = std::clamp(unit, 0, m_textureUnits - 1);
  glActiveTexture(kUnit0 + static_cast<GLenum>(unit));
  glClientActiveTexture(kUnit0 + static_cast<GLenum>(unit));
  m_activeUnit = unit;
}

void MxpUIEngine::ForgetBoundTexture(GLuint id) {
  for (GLuint& bound : m_boundTexture) {
    if (bound == id) bound = 0;
  }
}

void MxpUIEngine::UploadImage(GLuint id, const TextureRequest& request, GLenum format, GLenum type,
                              const void* pixels) {
  const GLint filter = (request.flags & kTextureNearest) ? GL_NEAREST : GL_LINEAR;
  const GLint wrap = (request.flags & kTextureRepeat) ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  const GLfixed mode = (request.flags & kTextureDecal) ? GL_DECAL : GL_MODULATE;
  // The remembered binding is not trusted here: the id is new, and a
  // deleted id may have been handed out again.
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, id);
  m_boundTexture[m_activeUnit] = id;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glTexEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(request.paddedWidth),
               static_cast<GLsizei>(request.paddedHeight), 0, format, type, pixels);
  glDisable(GL_TEXTURE_2D);
}

void MxpUIEngine::ProcessTextureQueue() {
  plat::Lock lock(m_textureLock);
  for (GLuint id : m_deletions) {
    glDeleteTextures(1, &id);
    ForgetBoundTexture(id);
  }
  m_deletions.clear();
  if (!m_creations.empty() && m_activeUnit != 0) SelectTextureUnit(0);
  for (TextureRequest& request : m_creations) {
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) {
      MXP_LOG_ERROR("OMG TEXTURE FAIL!!\n");
      mxp_free(request.pixels);
      mxp_free(request.mask);
      continue;
    }
    request.texture->SetColourId(id);
    UploadImage(id, request, request.format, request.type, request.pixels);
    mxp_free(request.pixels);
    request.pixels = nullptr;
    if (request.mask != nullptr) {
      GLuint maskId = 0;
      glGenTextures(1, &maskId);
      if (maskId == 0) {
        MXP_LOG_ERROR("OMG TEXTURE MASK FAIL!!\n");
      } else {
        request.texture->SetMaskId(maskId);
        UploadImage(maskId, request, GL_ALPHA, GL_UNSIGNED_BYTE, request.mask);
      }
      mxp_free(request.mask);
      request.mask = nullptr;
    }
  }
  m_creations.clear();
}

bool MxpUIEngine::RenderFrame() {
  if (m_placementPending.exchange(false) && m_window != nullptr) {
    const ScreenState screen = ScreenMetrics::Get();
    const Rect wanted{0, m_workAreaTop, screen.width, screen.height - m_menuBarHeight};
    Rect rect;
    WindowManager& wm = WindowManager::Get();
    // Moving sends the window's owner messages and waits for them: only
    // when the placement differs.
    if (wm.GetWindowRect(m_window, &rect) &&
        (rect.left != wanted.left || rect.top != wanted.top || rect.right != wanted.right ||
         rect.bottom != wanted.bottom)) {
      wm.MoveWindow(m_window, wanted.left, wanted.top, wanted.Width(), wanted.Height(), true);
    }
    if (wm.GetWindowRect(m_window, &rect)) {
      if (rect.Width() != m_viewWidth || rect.Height() != m_viewHeight) {
        SetProjection();
      } else {
        PlaceSurface(rect);
      }
    }
    m_frameAbort = true;
  }

  bool changed = false;
  bool landscape = false;
  std::vector<IMxpOrientationChangeLisener*> listeners;
  {
    plat::Lock lock(m_engineLock);
    if (m_orientationChanged) {
      changed = true;
      m_orientationChanged = false;
      landscape = m_landscape;
      listeners = m_listeners;
    }
  }
  if (changed) {
    // Listeners are called over a snapshot and without the lock, because
    // they may register others or create textures.
    m_frameAbort = true;
    SetProjection();
    if (m_root != nullptr) {
      m_root->OnOrientationChanged(landscape);
      for (IMxpOrientationChangeLisener* listener : listeners) listener->OnOrientationChanged(landscape);
    }
  }

  bool unchanged = false;
  m_presented = false;
  if (!m_frameAbort) {
    const bool scissored = DescribeFrame(&unchanged);
    if (!unchanged) {
      glClear(GL_COLOR_BUFFER_BIT);
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
    }
    for (int layer = 0; layer < kLayerCount; ++layer) {
      MxpUINode* node = m_heads[layer];
      while (node != nullptr) {
        if (!unchanged) {
          glLoadMatrixx(node->GetWorldMatrix());
          node->Draw();
        }
        MxpUINode* next = node->GetDrawListLink();
        node->SetDrawListLink(nullptr);
        node = next;
      }
      m_heads[layer] = nullptr;
    }
    if (scissored) glDisable(GL_SCISSOR_TEST);
  } else {
    m_damage.RedrawAll();
  }
  glFlush();
  // A frame that would look like the last one is not presented.
  if (!m_frameAbort && !unchanged && m_display != EGL_NO_DISPLAY) {
    if (FrameCapture::IsEnabled() && m_viewWidth > 0 && m_viewHeight > 0) {
      const size_t rowBytes = static_cast<size_t>(m_viewWidth) * 4;
      std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(m_viewHeight));
      glReadPixels(0, 0, m_viewWidth, m_viewHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      // GL rows run bottom-up; the frame is kept top-down and opaque.
      std::vector<uint8_t> topDown(pixels.size());
      for (int32_t y = 0; y < m_viewHeight; ++y) {
        std::memcpy(&topDown[static_cast<size_t>(y) * rowBytes],
                    &pixels[static_cast<size_t>(m_viewHeight - 1 - y) * rowBytes], rowBytes);
      }
      for (size_t i = 3; i < topDown.size(); i += 4) topDown[i] = 0xFF;
      FrameCapture::Store(m_viewWidth, m_viewHeight, std::move(topDown));
    }
    if (eglSwapBuffers(m_display, m_eglSurface)) {
      m_presented = true;
      FrameStats::CountPresented();
    } else {
      MXP_LOG_ERROR("eglSwapBuffers failed (0x%X)\n", EglError());
    }
  }
  const bool drawn = !m_frameAbort;
  // A frame given up for a new placement or orientation is drawn by the
  // next pass: nothing else may ask for one (a panel that took longer to
  // start than its activity window would stay blank).
  if (m_frameAbort) MxpUINode::SetSceneChanged(true);
  m_frameAbort = false;
  return drawn;
}

bool MxpUIEngine::DescribeFrame(bool* unchanged) {
  *unchanged = false;
  if (m_redrawAll.exchange(false)) m_damage.RedrawAll();
  m_trackingDamage = m_keepsContents;
  if (!m_trackingDamage) {
    // Tracking taken up again starts from a whole frame.
    m_damage.RedrawAll();
    return false;
  }
  m_damage.BeginFrame();
  for (int layer = 0; layer < kLayerCount; ++layer) {
    for (MxpUINode* node = m_heads[layer]; node != nullptr; node = node->GetDrawListLink()) node->DescribeDraw(&m_damage);
  }
  MxpUIDamage::Box box;
  // Whole frames are still described, so that drawing in part goes on from
  // them when they are no longer asked for.
  if (m_damage.EndFrame(&box) || FrameStats::WholeFrames()) return false;
  // View units to pixels (the view's top-left is pixel 0, 0; GL counts rows
  // from the bottom), within the surface.
  const int32_t left = std::clamp(box.left - m_viewLeft, 0, m_viewWidth);
  const int32_t right = std::clamp(box.right - m_viewLeft, 0, m_viewWidth);
  const int32_t top = std::clamp(box.top - m_viewTop, 0, m_viewHeight);
  const int32_t bottom = std::clamp(box.bottom - m_viewTop, 0, m_viewHeight);
  if (box.IsEmpty() || right <= left || bottom <= top) {
    *unchanged = true;
    return false;
  }
  if (left == 0 && top == 0 && right == m_viewWidth && bottom == m_viewHeight) return false;
  glEnable(GL_SCISSOR_TEST);
  glScissor(left, m_viewHeight - bottom, right - left, bottom - top);
  return true;
}

void MxpUIEngine::RedrawAllNextFrame() { m_redrawAll = true; }

uint32_t MxpUIEngine::PaddedSize(uint32_t size) {
  uint32_t padded = 1;
  while (padded < size && padded < 0x80000000u) padded <<= 1;
  return padded;
}

MxpFixed MxpUIEngine::Extent(uint32_t size, uint32_t padded) {
  if (padded == 0) return 0;
  return static_cast<MxpFixed>(static_cast<float>(size) / static_cast<float>(padded) * 65536.0f);
}

namespace {
// a * b / c in single precision, truncated; absurd sizes are held in range.
uint32_t ScaledSide(uint32_t a, uint32_t b, uint32_t c) {
  const float value = static_cast<float>(a) * static_cast<float>(b) / static_cast<float>(c);
  return static_cast<uint32_t>(std::min(value, 16777216.0f));
}
}  // namespace

void MxpUIEngine::TextureSize(uint32_t imageWidth, uint32_t imageHeight, uint32_t wantedWidth,
                              uint32_t wantedHeight, int sizeMode, uint32_t* width, uint32_t* height) {
  uint32_t w = imageWidth;
  uint32_t h = imageHeight;
  if (wantedWidth != 0 && wantedHeight != 0 && w != 0 && h != 0) {
    if (sizeMode == 0) {
      w = wantedWidth;
      h = wantedHeight;
    } else if (sizeMode == 1) {
      if (w > h) {
        h = ScaledSide(wantedWidth, h, w);
        w = wantedWidth;
      } else {
        w = ScaledSide(wantedHeight, w, h);
        h = wantedHeight;
      }
    }
  }
  if (w > kMaxTextureSide || h > kMaxTextureSide) {
    if (w > h) {
      h = ScaledSide(kMaxTextureSide, h, w);
      w = kMaxTextureSide;
    } else {
      w = ScaledSide(kMaxTextureSide, w, h);
      h = kMaxTextureSide;
    }
  }
  // A very thin image keeps at least one pixel instead of vanishing.
  if (imageWidth != 0 && imageHeight != 0) {
    w = std::max(w, 1u);
    h = std::max(h, 1u);
  }
  *width = w;
  *height = h;
}

plat::DecodeOptions MxpUIEngine::TextureDecodeOptions(uint32_t wantedWidth, uint32_t wantedHeight, int sizeMode) {
  // The texture is never larger than the wanted size (when one is given
  // and used) nor than the largest texture, whatever the image's aspect.
  plat::DecodeOptions options;
  const bool wanted = wantedWidth != 0 && wantedHeight != 0 && (sizeMode == 0 || sizeMode == 1);
  options.coverWidth = wanted ? std::min(wantedWidth, kMaxTextureSide) : kMaxTextureSide;
  options.coverHeight = wanted ? std::min(wantedHeight, kMaxTextureSide) : kMaxTextureSide;
  return options;
}

HRESULT MxpUIEngine::CreateTextureFromStream(ReadStream* stream, uint32_t flags, MxpUITexture** out,
                                             uint32_t wantedWidth, uint32_t wantedHeight, int sizeMode) {
  if (out == nullptr) return E_POINTER;
  if (m_imaging == nullptr) return E_UNEXPECTED;
  std::unique_ptr<Image> image;
  const HRESULT hr =
      m_imaging->CreateImageFromStream(stream, &image, TextureDecodeOptions(wantedWidth, wantedHeight, sizeMode));
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't create a image from stream (0x%X)\n", static_cast<unsigned>(hr));
    return hr;
  }
  return CreateTextureFromImage(*image, flags, out, wantedWidth, wantedHeight, sizeMode);
}

HRESULT MxpUIEngine::CreateTextureFromFile(const std::wstring& devicePath, uint32_t flags, MxpUITexture** out,
                                           uint32_t wantedWidth, uint32_t wantedHeight, int sizeMode) {
  if (out == nullptr) return E_POINTER;
  if (m_imaging == nullptr) return E_UNEXPECTED;
  std::unique_ptr<Image> image;
  const HRESULT hr =
      m_imaging->CreateImageFromFile(devicePath, &image, TextureDecodeOptions(wantedWidth, wantedHeight, sizeMode));
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't create a image from file %ls (0x%X)\n", devicePath.c_str(), static_cast<unsigned>(hr));
    return hr;
  }
  return CreateTextureFromImage(*image, flags, out, wantedWidth, wantedHeight, sizeMode);
}

HRESULT MxpUIEngine::CreateTextureFromImage(const Image& image, uint32_t flags, MxpUITexture** out,
                                            uint32_t wantedWidth, uint32_t wantedHeight, int sizeMode) {
  ImageInfo info;
  HRESULT hr = image.GetImageInfo(&info);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't retrieve image info (0x%X)\n", static_cast<unsigned>(hr));
    return hr;
  }
  uint32_t w = 0, h = 0;
  TextureSize(info.width, info.height, wantedWidth, wantedHeight, sizeMode, &w, &h);
  const uint32_t paddedWidth = PaddedSize(w);
  const uint32_t paddedHeight = PaddedSize(h);
  uint8_t* pixels = nullptr;
  hr = CreateBitmapData(image, w, h, paddedWidth, paddedHeight, &pixels);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't create texture image\n");
    return hr;
  }
  uint8_t* mask = nullptr;
  if (info.hasAlpha) {
    hr = CreateMaskData(image, w, h, paddedWidth, paddedHeight, &mask);
    if (FAILED(hr)) {
      MXP_LOG_ERROR("Couldn't create texture mask image\n");
      mxp_free(pixels);
      return hr;
    }
  }
  hr = QueuePixels(w, h, paddedWidth, paddedHeight, pixels, mask, flags, GL_RGB, GL_UNSIGNED_BYTE, out);
  if (FAILED(hr)) {
    mxp_free(pixels);
    mxp_free(mask);
  }
  return hr;
}

// Images keep 8 bits a colour channel: a smooth fade made 16-bit would fall
// into steps, the 5-bit red and blue ones apart from the 6-bit green ones.
HRESULT MxpUIEngine::CreateBitmapData(const Image& image, uint32_t width, uint32_t height, uint32_t paddedWidth,
                                      uint32_t paddedHeight, uint8_t** pixels) {
  std::unique_ptr<Bitmap> bitmap;
  HRESULT hr = m_imaging->CreateBitmapFromImage(image, width, height, PixelFormat::Rgb24, &bitmap);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't create a bitmap from image (0x%X)\n", static_cast<unsigned>(hr));
    return hr;
  }
  BitmapData data;
  hr = bitmap->LockBits(&data);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't retrieve bitmap data (0x%X)\n", static_cast<unsigned>(hr));
    return hr;
  }
  if (data.width == 0 || data.height == 0) {
    MXP_LOG_ERROR("Number of pixels equals zero\n");
    bitmap->UnlockBits();
    return E_FAIL;
  }
  if (data.stride < 0) {
    MXP_LOG_ERROR("Handling of negative stride (bottom-up images) is not implemented.\n");
    bitmap->UnlockBits();
    return E_FAIL;
  }
  const size_t bytes = static_cast<size_t>(paddedWidth) * paddedHeight * 3;
  auto* buffer = static_cast<uint8_t*>(mxp_malloc(bytes));
  std::memset(buffer, 0, bytes);
  const uint32_t rows = std::min(height, data.height);
  const size_t rowBytes = static_cast<size_t>(std::min(width, data.width)) * 3;
  for (uint32_t y = 0; y < rows; ++y) {
    std::memcpy(buffer + static_cast<size_t>(y) * paddedWidth * 3, data.scan0 + static_cast<size_t>(y) * data.stride,
                rowBytes);
  }
  hr = bitmap->UnlockBits();
  if (FAILED(hr)) MXP_LOG_ERROR("Failed to release bitmap data (0x%X)\n", static_cast<unsigned>(hr));
  *pixels = buffer;
  return S_OK;
}

HRESULT MxpUIEngine::CreateMaskData(const Image& image, uint32_t width, uint32_t height, uint32_t paddedWidth,
                                    uint32_t paddedHeight, uint8_t** mask) {
  *mask = nullptr;
  std::unique_ptr<Bitmap> bitmap;
  HRESULT hr = m_imaging->CreateBitmapFromImage(image, width, height, PixelFormat::Argb32, &bitmap);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't create a bitmap from image (0x%X)\n", static_cast<unsigned>(hr));
    return hr;
  }
  BitmapData data;
  hr = bitmap->LockBits(&data);
  if (FAILED(hr)) {
    MXP_LOG_ERROR("Couldn't retrieve bitmap data (0x%X)\n", static_cast<unsigned>(hr));
    return hr;
  }
  if (data.width == 0 || data.height == 0) {
    MXP_LOG_ERROR("Number of pixels equals zero\n");
    bitmap->UnlockBits();
    return E_FAIL;
  }
  if (data.stride < 0) {
    MXP_LOG_ERROR("Handling of negative stride (bottom-up images) is not implemented.\n");
    bitmap->UnlockBits();
    return E_FAIL;
  }
  const size_t bytes = static_cast<size_t>(paddedWidth) * paddedHeight;
  auto* buffer = static_cast<uint8_t*>(mxp_malloc(bytes));
  std::memset(buffer, 0, bytes);
  bool translucent = false;
  const uint32_t rows = std::min(height, data.height);
  const uint32_t columns = std::min(width, data.width);
  for (uint32_t y = 0; y < rows; ++y) {
    const uint8_t* source = data.scan0 + static_cast<size_t>(y) * data.stride;
    uint8_t* target = buffer + static_cast<size_t>(y) * paddedWidth;
    for (uint32_t x = 0; x < columns; ++x) {
      target[x] = source[x * 4 + 3];
      if (target[x] != 0xFF) translucent = true;
    }
  }
  hr = bitmap->UnlockBits();
  if (FAILED(hr)) MXP_LOG_ERROR("Failed to release bitmap data (0x%X)\n", static_cast<unsigned>(hr));
  if (!translucent) {
    mxp_free(buffer);
    buffer = nullptr;
  }
  *mask = buffer;
  return S_OK;
}

HRESULT MxpUIEngine::CreateTextureFromDIB(const uint16_t* rows, uint32_t width, uint32_t height,
                                          MxpUITexture** out) {
  if (out == nullptr) return E_POINTER;
  if (rows == nullptr || width == 0 || height == 0) return E_INVALIDARG;
  if (width > kMaxDibSide || height > kMaxDibSide) {
    MXP_LOG_ERROR("A text image of %u x %u pixels is too large for a texture\n", width, height);
    return E_INVALIDARG;
  }
  const uint32_t paddedWidth = PaddedSize(width);
  const uint32_t paddedHeight = PaddedSize(height);
  const size_t bytes = static_cast<size_t>(paddedWidth) * paddedHeight * 2;
  auto* buffer = static_cast<uint16_t*>(mxp_malloc(bytes));
  std::memset(buffer, 0, bytes);
  // Source rows are padded to 4 bytes and stored bottom-up.
  const size_t sourceStride = static_cast<size_t>(width) + (width & 1u);
  for (uint32_t r = 0; r < height; ++r) {
    std::memcpy(buffer + static_cast<size_t>(height - 1 - r) * paddedWidth, rows + r * sourceStride,
                static_cast<size_t>(width) * 2);
  }
  const HRESULT hr =
      QueuePixels(width, height, paddedWidth, paddedHeight, buffer, nullptr, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, out);
  if (FAILED(hr)) mxp_free(buffer);
  return hr;
}

HRESULT MxpUIEngine::CreateTextureFromPixels(uint32_t width, uint32_t height, uint32_t paddedWidth,
                                             uint32_t paddedHeight, uint16_t* pixels, uint8_t* mask,
                                             MxpUITexture** out) {
  if (out == nullptr) return E_POINTER;
  // The buffers are read as paddedWidth x paddedHeight: the image must fit.
  if (pixels == nullptr || width > paddedWidth || height > paddedHeight) return E_INVALIDARG;
  return QueuePixels(width, height, paddedWidth, paddedHeight, pixels, mask, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, out);
}

HRESULT MxpUIEngine::CreateTextureFromRgbPixels(uint32_t width, uint32_t height, uint32_t paddedWidth,
                                                uint32_t paddedHeight, uint8_t* rgb, uint8_t* mask,
                                                MxpUITexture** out) {
  if (out == nullptr) return E_POINTER;
  if (rgb == nullptr || width > paddedWidth || height > paddedHeight) return E_INVALIDARG;
  return QueuePixels(width, height, paddedWidth, paddedHeight, rgb, mask, 0, GL_RGB, GL_UNSIGNED_BYTE, out);
}

HRESULT MxpUIEngine::QueuePixels(uint32_t width, uint32_t height, uint32_t paddedWidth, uint32_t paddedHeight,
                                 void* pixels, uint8_t* mask, uint32_t flags, GLenum format, GLenum type,
                                 MxpUITexture** out) {
  MxpUITexture* texture = new (std::nothrow) MxpUITexture(this);
  if (texture == nullptr) return E_OUTOFMEMORY;
  texture->SetSize(width, height);
  texture->SetExtents(Extent(width, paddedWidth), Extent(height, paddedHeight));
  TextureRequest request;
  request.texture = texture;
  request.pixels = pixels;
  request.mask = mask;
  request.paddedWidth = paddedWidth;
  request.paddedHeight = paddedHeight;
  request.flags = flags;
  request.format = format;
  request.type = type;
  Queue(request);
  *out = texture;
  return S_OK;
}

void MxpUIEngine::Queue(const TextureRequest& request) {
  {
    plat::Lock lock(m_textureLock);
    m_creations.push_back(request);
  }
  // Uploaded by the next pass.
  MxpFrameScheduler::Wake();
}

void MxpUIEngine::DeleteTexture(MxpUITexture* texture) {
  if (texture == nullptr) return;
  plat::Lock lock(m_textureLock);
  if (texture->GetColourId() != 0) {
    m_deletions.push_back(texture->GetColourId());
    if (texture->GetMaskId() != 0) m_deletions.push_back(texture->GetMaskId());
    return;
  }
  // Never uploaded: its requests and their buffers are dropped.
  for (size_t i = m_creations.size(); i-- > 0;) {
    if (m_creations[i].texture != texture) continue;
    mxp_free(m_creations[i].pixels);
    mxp_free(m_creations[i].mask);
    m_creations.erase(m_creations.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void MxpUIEngine::Release() {
  // A start-up that failed before CompleteInit still ends the set-up thread
  // and frees what it made.
  TakeEglObjects();
  const bool onRenderThread = IsRenderThread() && m_graphicsReady;
  m_graphicsReady = false;
  MxpPrint("MxpUILogic::Release 1\n");
  // Nodes handed over by other threads go first, then the tree. From here on
  // every node is released at once, on this thread.
  ReleaseQueuedNodes();
  MxpPrint("MxpUILogic::Release 2\n");
  m_renderThread = std::thread::id();
  std::fill(std::begin(m_heads), std::end(m_heads), nullptr);
  MxpPrint("MxpUILogic::Release 3\n");
  // The tree is released without the texture lock: releasing nodes takes
  // other locks (draw locks, the texture cache), which texture creators on
  // other threads hold while they wait for the texture lock.
  if (m_root != nullptr) {
    MxpUINode* root = m_root;
    m_root = nullptr;
    root->Release();
  }
  ReleaseQueuedNodes();
  MxpPrint("MxpUILogic::Release 4\n");
  {
    plat::Lock lock(m_textureLock);
    MxpPrint("MxpUILogic::Release 5\n");
    for (GLuint id : m_deletions) {
      if (onRenderThread) glDeleteTextures(1, &id);
    }
    m_deletions.clear();
    if (onRenderThread && m_whiteTexture != 0) glDeleteTextures(1, &m_whiteTexture);
    m_whiteTexture = 0;
    MxpPrint("MxpUILogic::Release 6\n");
    for (TextureRequest& request : m_creations) {
      mxp_free(request.pixels);
      mxp_free(request.mask);
    }
    m_creations.clear();
    MxpPrint("MxpUILogic::Release 7\n");
  }
  std::fill(std::begin(m_boundTexture), std::end(m_boundTexture), 0u);
  MxpPrint("MxpUILogic::Release 8\n");
  if (m_display != EGL_NO_DISPLAY) {
    if (onRenderThread) glFinish();
    MxpPrint("MxpUILogic::Release 9\n");
    if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)) {
      MXP_LOG_ERROR("Couldn't reset the current surface (0x%X\n)", EglError());
    }
    MxpPrint("MxpUILogic::Release 10\n");
    if (m_eglSurface != EGL_NO_SURFACE) {
      const EGLSurface surface = m_eglSurface;
      m_eglSurface = EGL_NO_SURFACE;
      if (m_surface != nullptr) {
        m_surface->DestroySurface(m_display, surface);
      } else if (!eglDestroySurface(m_display, surface)) {
        MXP_LOG_ERROR("Couldn't destroy the surface (0x%X)\n", EglError());
      }
    }
    MxpPrint("MxpUILogic::Release 11\n");
    if (m_context != EGL_NO_CONTEXT) {
      if (!eglDestroyContext(m_display, m_context)) {
        MXP_LOG_ERROR("Couldn't destroy the context (0x%X)\n", EglError());
      }
      m_context = EGL_NO_CONTEXT;
    }
    MxpPrint("MxpUILogic::Release 12\n");
    if (!eglTerminate(m_display)) MXP_LOG_ERROR("Couldn't terminate the OpenGL display (0x%X)\n", EglError());
    m_display = EGL_NO_DISPLAY;
    MxpPrint("MxpUILogic::Release 13\n");
    eglReleaseThread();
    MxpPrint("MxpUILogic::Release 14\n");
  }
  MxpPrint("MxpUILogic::Release 15\n");
  m_imaging.reset();
  MxpPrint("MxpUILogic::Release 16\n");
  m_surface.reset();
  MxpPrint("MxpUILogic::Release 17\n");
  {
    plat::Lock lock(m_engineLock);
    m_listeners.clear();
  }
  MxpPrint("MxpUILogic::Release 18\n");
  m_window = nullptr;
  MxpPrint("MxpUILogic::Release 19\n");
}
