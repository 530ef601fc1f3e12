// The render engine: owns the OpenGL ES 1.1 context bound to the panel
// window through EGL, the root of the scene graph, the thirteen per-layer
// draw lists and the texture upload queue. Textures can be requested from
// any thread; the GL calls happen on the render thread (the thread that
// called Init) in the next PrepareFrame. It also notices a change between
// landscape and portrait and tells the scene graph and its listeners.
#pragma once

#include <EGL/egl.h>
#include <GLES/gl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/Core/Result.h"
#include "Platform/Core/Sync.h"
#include "Platform/Gfx/ImagingFactory.h"
#include "Platform/Window/WindowManager.h"
#include "Source/Engine/IMxpOrientationChangeLisener.h"
#include "Source/Engine/MxpFixed.h"
#include "Source/Engine/MxpUIDamage.h"

namespace plat {
class GfxSurface;
class SystemThread;
}
class MxpUINode;
class MxpUITexture;

class MxpUIEngine {
 public:
  static constexpr int kLayerCount = 13;
  // Texture request flags (the texture cache keys textures by them too).
  static constexpr uint32_t kTextureRepeat = 4;   // GL_REPEAT, else GL_CLAMP_TO_EDGE
  static constexpr uint32_t kTextureNearest = 8;  // GL_NEAREST, else GL_LINEAR
  static constexpr uint32_t kTextureDecal = 16;   // GL_DECAL, else GL_MODULATE
  static constexpr uint32_t kMaxTextureSide = 512;
  static constexpr int kMaxTextureUnits = 8;
  // Text images wider or taller than this are refused.
  static constexpr uint32_t kMaxDibSide = 8192;

  MxpUIEngine();
  ~MxpUIEngine();
  MxpUIEngine(const MxpUIEngine&) = delete;
  MxpUIEngine& operator=(const MxpUIEngine&) = delete;

  // Creates the imaging factory, the EGL objects, the GL state, the root
  // node and the projection. The calling thread becomes the render thread.
  // The same as BeginInit followed by CompleteInit.
  HRESULT Init(plat::WindowHandle window);
  // The first half of Init: the calling thread becomes the render thread,
  // the imaging factory, the root node and the view are made, and the EGL
  // display, config and context are made on a thread of their own (loading
  // the driver and creating its screen and context take most of the
  // start-up), so that textures can be requested and nodes built meanwhile.
  HRESULT BeginInit(plat::WindowHandle window);
  // Render thread, before the first frame: waits for the EGL set-up, makes
  // the surface and the context current and sets the GL state and the
  // projection. Again after success: S_OK at once.
  HRESULT CompleteInit();
  // Any thread, once the window exists: starts its EGL set-up ahead of the
  // engine, which BeginInit for the same window takes over (another window's
  // is discarded then). Nothing when one is waiting already.
  static void PrepareGraphics(plat::WindowHandle window);
  // Ends and frees a set-up that no engine took over (the panel went before
  // its render thread started).
  static void DiscardPreparedGraphics();
  // Tears everything down (render thread); the record can be deleted then.
  void Release();

  // Any thread: notes an orientation change; without force only when
  // landscape changed.
  void UpdateOrientation(bool force);
  // Any thread: the window has to be placed anew at the next frame.
  void RenewWindowPlacement();
  // Render thread: texture uploads, then the draw lists.
  void PrepareFrame();
  // Render thread: draws the lists and swaps. False when the frame was given
  // up because the window was placed or the orientation changed: the next
  // pass draws it.
  bool RenderFrame();
  // Whether the last RenderFrame presented a frame (a frame that would look
  // like the one before is not presented).
  bool PresentedLastFrame() const { return m_presented; }
  // Any thread: the next frame drawn is drawn whole (the window was exposed,
  // or a node changed while being drawn); the caller sees that one is drawn.
  void RedrawAllNextFrame();
  // Render thread: this frame draws only what changed since the last one.
  bool IsTrackingDamage() const { return m_trackingDamage; }
  // A listener already registered is not added again; there is no removal.
  void AddOrientationListener(IMxpOrientationChangeLisener* listener);

  // Any thread. The texture's GL ids stay 0 until the next PrepareFrame.
  // sizeMode applies when both wanted sizes are non-zero: 0 stretches to
  // them, 1 keeps the aspect ratio, anything else keeps the image size.
  HRESULT CreateTextureFromStream(plat::ReadStream* stream, uint32_t flags, MxpUITexture** out,
                                  uint32_t wantedWidth, uint32_t wantedHeight, int sizeMode);
  // The same for an image file (device path).
  HRESULT CreateTextureFromFile(const std::wstring& devicePath, uint32_t flags, MxpUITexture** out,
                                uint32_t wantedWidth, uint32_t wantedHeight, int sizeMode);
  // 16-bit RGBA 5551 rows, bottom row first, each row padded to 4 bytes.
  HRESULT CreateTextureFromDIB(const uint16_t* rows, uint32_t width, uint32_t height, MxpUITexture** out);
  // Takes over the buffers (allocated with mxp_malloc): paddedWidth x
  // paddedHeight RGB 565 pixels and, optionally, alpha bytes. On failure
  // they stay with the caller.
  HRESULT CreateTextureFromPixels(uint32_t width, uint32_t height, uint32_t paddedWidth, uint32_t paddedHeight,
                                  uint16_t* pixels, uint8_t* mask, MxpUITexture** out);
  // The same with 8-bit R, G, B bytes a pixel, as images keep their colour.
  HRESULT CreateTextureFromRgbPixels(uint32_t width, uint32_t height, uint32_t paddedWidth, uint32_t paddedHeight,
                                     uint8_t* rgb, uint8_t* mask, MxpUITexture** out);
  // Called by MxpUITexture::Release.
  void DeleteTexture(MxpUITexture* texture);

  MxpUINode* GetRootNode() const { return m_root; }
  plat::WindowHandle GetWindow() const { return m_window; }
  bool IsLandscape() const;
  int32_t GetViewWidth() const { return m_viewWidth; }
  int32_t GetViewHeight() const { return m_viewHeight; }
  // The view's origin is the window's centre, y down: left = -width / 2,
  // top = -height / 2; right and bottom are the view coordinates of the last
  // pixel column and row.
  int32_t GetViewLeft() const { return m_viewLeft; }
  int32_t GetViewTop() const { return m_viewTop; }
  int32_t GetViewRight() const { return m_viewRight; }
  int32_t GetViewBottom() const { return m_viewBottom; }
  // "headless" or "x11"; empty before Init.
  const char* GetSurfaceKind() const;

  // Render-thread services for nodes and textures.
  bool HasRenderThread() const { return m_renderThread.load() != std::thread::id(); }
  bool IsRenderThread() const { return m_renderThread.load() == std::this_thread::get_id(); }
  // Makes a texture unit active and client-active.
  void SelectTextureUnit(int unit);
  int GetActiveTextureUnit() const { return m_activeUnit; }
  int GetTextureUnitCount() const { return m_textureUnits; }
  // Enables texturing and binds the id on the active unit, unless it is
  // bound there already. False off the render thread.
  bool BindTexture(GLuint id);
  // A 1 x 1 white texture sampled like the images (8-bit RGB, linear,
  // clamped): a colour drawn through it under modulate is the colour alone,
  // and shares the textured sprites' pipeline state, so a software
  // rasterizer compiles no programs of its own for untextured sprites. 0
  // before CompleteInit.
  GLuint GetWhiteTexture() const { return m_whiteTexture; }
  // A node released on another thread; released at the next PrepareFrame.
  void QueueNodeRelease(MxpUINode* node);

  // Texture geometry: the smallest power of two >= size (1 below 2), and
  // size / padded in 16.16.
  static uint32_t PaddedSize(uint32_t size);
  static MxpFixed Extent(uint32_t size, uint32_t padded);
  // The size a decoded image of width x height takes as a texture.
  static void TextureSize(uint32_t imageWidth, uint32_t imageHeight, uint32_t wantedWidth, uint32_t wantedHeight,
                          int sizeMode, uint32_t* width, uint32_t* height);
  // What the decoder is told of a texture's wanted size: the size the
  // decoded image must cover, so that a photo may decode reduced.
  static plat::DecodeOptions TextureDecodeOptions(uint32_t wantedWidth, uint32_t wantedHeight, int sizeMode);

 private:
  struct TextureRequest {
    MxpUITexture* texture = nullptr;
    void* pixels = nullptr;  // mxp_malloc
    uint8_t* mask = nullptr;  // mxp_malloc, may be null
    uint32_t paddedWidth = 0;
    uint32_t paddedHeight = 0;
    uint32_t flags = 0;
    GLenum format = GL_RGB;
    GLenum type = GL_UNSIGNED_SHORT_5_6_5;
  };

  HRESULT CreateTextureFromImage(const plat::Image& image, uint32_t flags, MxpUITexture** out,
                                 uint32_t wantedWidth, uint32_t wantedHeight, int sizeMode);
  // The image's colour as paddedWidth x paddedHeight R, G, B bytes.
  HRESULT CreateBitmapData(const plat::Image& image, uint32_t width, uint32_t height, uint32_t paddedWidth,
                           uint32_t paddedHeight, uint8_t** pixels);
  // A texture of the given pixels, queued for its upload.
  HRESULT QueuePixels(uint32_t width, uint32_t height, uint32_t paddedWidth, uint32_t paddedHeight, void* pixels,
                      uint8_t* mask, uint32_t flags, GLenum format, GLenum type, MxpUITexture** out);
  HRESULT CreateMaskData(const plat::Image& image, uint32_t width, uint32_t height, uint32_t paddedWidth,
                         uint32_t paddedHeight, uint8_t** mask);
  void Queue(const TextureRequest& request);
  void ProcessTextureQueue();
  void UploadImage(GLuint id, const TextureRequest& request, GLenum format, GLenum type, const void* pixels);
  void ForgetBoundTexture(GLuint id);
  void ReleaseQueuedNodes();
  struct EglSetUp;
  struct PreparedGraphics;
  // The EGL display, config and context, on the set-up thread.
  static void MakeEglObjects(plat::GfxSurface* surface, EglSetUp* out);
  // Starts the set-up of a surface backend's EGL objects on its own thread.
  static PreparedGraphics StartEglSetUp(plat::WindowHandle window);
  // The set-up started by PrepareGraphics, until an engine takes it over.
  static PreparedGraphics s_prepared;
  // Waits for the set-up thread and takes over what it made.
  void TakeEglObjects();
  void SetProjection();
  // Describes the draw lists and limits drawing to what changed (a scissor
  // box, when the result is true). *unchanged: nothing did.
  bool DescribeFrame(bool* unchanged);
  // The surface follows the window's placement.
  void PlaceSurface(const plat::Rect& rect);
  bool ReadLandscape() const;

  plat::WindowHandle m_window = nullptr;
  std::unique_ptr<plat::GfxSurface> m_surface;
  bool m_landscape = false;
  int32_t m_viewWidth = 0;
  int32_t m_viewHeight = 0;
  int32_t m_viewLeft = 0;
  int32_t m_viewTop = 0;
  int32_t m_viewRight = 0;
  int32_t m_viewBottom = 0;
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLConfig m_config = nullptr;
  EGLContext m_context = EGL_NO_CONTEXT;
  EGLSurface m_eglSurface = EGL_NO_SURFACE;
  // Between BeginInit and CompleteInit (or Release): the set-up thread and
  // its results, read only once it has ended.
  std::shared_ptr<plat::SystemThread> m_eglThread;
  std::shared_ptr<EglSetUp> m_eglSetUp;
  bool m_graphicsReady = false;
  bool m_orientationChanged = true;
  MxpUINode* m_root = nullptr;
  MxpUINode* m_heads[kLayerCount] = {};
  std::unique_ptr<plat::ImagingFactory> m_imaging;
  std::vector<TextureRequest> m_creations;
  std::vector<GLuint> m_deletions;
  plat::CriticalSection m_textureLock;
  bool m_frameAbort = false;
  // Damage tracking: what the surface keeps of the last frame is drawn over
  // where nothing changed.
  MxpUIDamage m_damage;
  bool m_keepsContents = false;
  bool m_trackingDamage = false;
  bool m_presented = false;
  std::atomic<bool> m_redrawAll{false};
  std::atomic<bool> m_placementPending{true};
  mutable plat::CriticalSection m_engineLock;
  bool m_previousLandscape = false;
  int32_t m_workAreaTop = 0;
  int32_t m_menuBarHeight = 0;
  std::vector<IMxpOrientationChangeLisener*> m_listeners;

  // Render thread only.
  std::atomic<std::thread::id> m_renderThread{};
  int m_activeUnit = 0;
  int m_textureUnits = 1;
  GLuint m_boundTexture[kMaxTextureUnits] = {};
  GLuint m_whiteTexture = 0;
  std::vector<MxpUINode*> m_nodesToRelease;
  plat::CriticalSection m_nodeReleaseLock;
};
