// A text, plain or with a small markup (UITextMarkup), shown inside the
// component's rectangle. Every setter lays the text out again into pieces
// (one run of one style on one line, measured as the text service shapes it,
// never cut inside a cluster) on the caller's thread. Each paragraph takes its
// direction from its first letter with a strong direction; the runs of a
// right-to-left paragraph are placed from the right of each line, each run
// ordered by the bidirectional algorithm on its own (a run of markup is an
// isolate). The text alignment stays as set. The pieces are
// then drawn into an image (RGB 565 colour with an 8-bit alpha mask, so the
// glyphs stay antialiased) off the render thread, as a job on the text
// background manager, and handed to the engine as the texture of a child
// sprite. A text taller than the component in line mode 4 scrolls by itself.
//
// Threads: setters run on the render thread, or on a page builder's thread
// before the page is shown, or on the UI task thread. The layout lock guards
// the text, the font, the pieces and the texture; drawing works on a copy of
// the pieces taken under it, so a relayout never waits for drawing, and a
// drawing made for an older layout is thrown away. The sprite lock (the
// sprite's draw lock) is held only while the sprite's texture, size, colours
// or texture coordinates change. The job lock guards the job counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Platform/Text/TextFont.h"
#include "Source/Components/MxpUIComponent.h"
#include "Source/Jobs/IBackgroundJob.h"
#include "Source/Jobs/IBackgroundMgr.h"
#include "Source/Runtime/RefPtr.h"

class MxpUINodeSprite;
class MxpUITexture;

// The style in force for a run of text: its font and its colour (0x00BBGGRR).
struct TextStyle {
  plat::FontRequest font;
  uint32_t color = 0;
};

// One laid-out run on one line. A right-to-left paragraph's pieces stand
// from the right of their line to its left, each drawn in display order
// against its right edge, with its "..." at its left.
struct TextPiece {
  int32_t x = 0;  // pixels from the left edge of the layout
  int32_t y = 0;  // top of the line
  size_t start = 0;  // index of its first character in the text
  size_t count = 0;
  int32_t width = 0;  // ellipsis included
  int32_t ellipsisWidth = 0;  // 0 when the piece carries no "..."
  TextStyle style;
  bool rightToLeft = false;  // the direction of its paragraph
};

class UIComponentText : public MxpUIComponent, public IBackgroundJob {
 public:
  static constexpr uint32_t kEllipsisCut = 0;
  static constexpr uint32_t kEllipsisLastLine = 1;
  static constexpr uint32_t kEllipsisWordBreak = 2;
  static constexpr uint32_t kLineSingle = 0;
  static constexpr uint32_t kLineWrapped = 1;
  static constexpr uint32_t kLineTicker = 4;
  static constexpr uint32_t kAlignTextLeft = 0;
  static constexpr uint32_t kAlignTextCenter = 1;
  static constexpr uint32_t kAlignTextRight = 2;
  // Layout width of a text that measures itself on one line.
  static constexpr int32_t kFreeMeasureWidth = 800;
  // Text images are never wider or taller than this.
  static constexpr int32_t kMaxImageSide = 1024;
  // A page of ticker text shows this long before it scrolls, and the end as
  // long before the text jumps back to the top.
  static constexpr uint32_t kTickerPauseMs = 2000;

  // textManager: the background manager that draws the text, kept
  // referenced. Null takes, each time a drawing is queued, the text
  // background manager of the UI logic: the priority-0 manager of
  // BackgroundMgrRegistry, which is not kept referenced, so that stopping
  // the managers at shutdown is not held up by text components; a manager
  // that goes tells its queued drawings (releaseJob) and waits for the
  // running one, so the counters say when it may still be called. The
  // registry is only asked, never made to start a manager: without one (the
  // managers were released at shutdown) the text is not drawn.
  explicit UIComponentText(MxpUIEngine* engine, IBackgroundMgr* textManager = nullptr);

  void CollectDrawList(MxpUINode** heads) override;
  void Release() override;
  void SetLayer(int layer) override;
  void SetSize(MxpFixed width, MxpFixed height) override;
  void SetAlignment(uint32_t flags) override;

  void SetColor(MxpFixed red, MxpFixed green, MxpFixed blue) override;
  void SetAlpha(MxpFixed alpha) override;
  MxpFixed GetAlpha() override;

  // Lays out with the component taking the text's size.
  virtual void FitToText();
  // Shrinks (and with grow also enlarges, up to the component height) the
  // font until the text just fits the component.
  virtual void FitFontToBox(bool grow);
  virtual void SetEllipsisMode(uint32_t mode);
  // True when part of a non-empty text is not shown.
  virtual bool IsTruncated();
  virtual void SetLineMode(uint32_t mode, uint32_t maxLines);
  virtual void SetTextAlignment(uint32_t align);
  // Height in 16.16 pixels (the line height); an empty face is "Tahoma".
  virtual void SetFont(MxpFixed height, const std::wstring& face, bool bold, bool italic, bool underline,
                       bool strikeOut);
  // A text equal to the present one changes nothing.
  virtual void SetText(const std::wstring& text, bool fit);
  virtual std::wstring GetText();
  // 0xRRGGBB.
  virtual void SetColorRGB(uint32_t rgb);
  virtual void SetMarkupEnabled(bool on);
  // Takes effect at the next relayout.
  virtual void SetRenderInBackground(bool on);
  // 16.16; only the whole pixels are used. 0, 0 draws no shadow.
  virtual void SetShadowOffset(MxpFixed dx, MxpFixed dy);
  // 0x00BBGGRR.
  virtual void SetShadowColor(uint32_t color);

  // The laid-out text's width in 16.16, at most the component's width.
  MxpFixed GetTextWidth();

  // IBackgroundJob: draws the present layout.
  HRESULT executeJob(bool* touch, BackgroundMgr::JobHelper* helper) override;
  void releaseJob() override;

  // Inspection for pages and tests.
  std::vector<TextPiece> GetPieces();
  MxpUINodeSprite* GetSprite() const { return m_sprite; }
  int32_t GetFontHeight();
  uint32_t GetTextColor();
  bool IsTickerScrolling() const { return m_tickerScrolling.load(); }

 protected:
  ~UIComponentText() override;

 private:
  struct RenderInput;
  struct RunFit {
    size_t count = 0;
    int32_t width = 0;
    bool brokeAtSpace = false;
  };

  // The one path by which every setter takes effect.
  void Relayout(bool fit);
  // Layout lock held: the text into pieces with the given line height.
  void Layout(bool fit, int32_t lineHeight);
  void AlignLines();
  RunFit FitRun(const plat::TextFont& font, plat::TextDirection direction, size_t start, size_t count,
                int32_t room, bool wordBreak, bool atLineStart, int32_t reserve) const;
  // Pieces of right-to-left paragraphs stand from the right of their line.
  void MirrorRightToLeftLines();
  // Layout lock held: takes the texture off the sprite, hides it, drops it.
  void DropTexture();
  // DropTexture, unless the layout changed since `generation` (a newer
  // drawing is on its way).
  void DropTextureOf(uint64_t generation);
  // Draws the present layout and hands the image to the sprite.
  void Render();
  void DrawPieces(plat::TextCanvas* canvas, const RenderInput& input, int32_t imageHeight);
  void StepTicker();
  bool TruncatedLocked() const { return m_layoutEnd < m_text.size(); }

  std::wstring m_text;
  plat::FontRequest m_font;
  MxpUINodeSprite* m_sprite = nullptr;
  MxpUITexture* m_texture = nullptr;
  bool m_markup = false;
  uint32_t m_textColor = 0;
  uint32_t m_shadowColor = 0xFFFFFF;
  MxpFixed m_shadowDx = 0;
  MxpFixed m_shadowDy = 0;
  std::atomic<bool> m_renderInBackground{true};
  uint32_t m_maxLines = 0;
  uint32_t m_ellipsisMode = kEllipsisCut;
  uint32_t m_lineMode = kLineSingle;
  uint32_t m_textAlignment = kAlignTextLeft;
  std::vector<TextPiece> m_pieces;
  // Results of the last layout: the text's size before the lines were
  // aligned, and how far into the text it got.
  int32_t m_textWidth = 0;
  int32_t m_textHeight = 0;
  size_t m_layoutEnd = 0;
  // Counts layouts; a drawing of an older one is not shown.
  uint64_t m_generation = 0;
  // Ticker: guarded by the sprite lock, except the scrolling flag.
  uint32_t m_tickerState = 0;
  std::atomic<bool> m_tickerScrolling{false};
  uint32_t m_tickerPhaseStart = 0;
  uint32_t m_tickerLastStep = 0;
  int32_t m_tickerViewHeight = 0;  // the component height the image was made for
  int32_t m_runningJobs = 0;
  int32_t m_queuedJobs = 0;
  plat::CriticalSection m_layoutLock;
  plat::CriticalSection m_jobLock;
  plat::CriticalSection m_spriteLock;
  RefPtr<IBackgroundMgr> m_ownManager;
  // The manager the counted drawings were queued on (job lock).
  IBackgroundMgr* m_jobManager = nullptr;
};
