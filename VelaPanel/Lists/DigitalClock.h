// A time shown as text: the local time of day (mode 0), or the time elapsed
// since the clock was started (mode 1, a stopwatch that can be paused and
// reset). The time is formatted with MxpTimeFormat into a child text, and
// only when a field that the format shows has changed: with the default
// flags (no seconds) once a minute.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Components/MxpUIComponent.h"
#include "Source/Util/SystemTime.h"

class UIComponentText;

class DigitalClock : public MxpUIComponent {
 public:
  static constexpr int kModeTimeOfDay = 0;
  static constexpr int kModeElapsed = 1;
  static constexpr int kFormatBufferSize = 20;

  // Builds the text through the UI logic's component factory.
  explicit DigitalClock(MxpUIEngine* engine);

  // The per-frame update while visible, then the base.
  void CollectDrawList(MxpUINode** heads) override;
  void SetLayer(int layer) override;
  void SetSize(MxpFixed width, MxpFixed height) override;
  void SetAlignment(uint32_t flags) override;
  // The text's colour only.
  void SetColor(MxpFixed red, MxpFixed green, MxpFixed blue) override;
  void SetAlpha(MxpFixed alpha) override;

  // 0xRRGGBB.
  virtual void SetColorRGB(uint32_t rgb);
  // Height in 16.16 pixels; no underline, no strike-out.
  virtual void SetFont(MxpFixed height, const std::wstring& face, bool bold, bool italic);
  // MxpTimeFormat's locale, flags and picture (copied; null: the locale's).
  virtual void SetTimeFormat(uint32_t locale, uint32_t flags, const wchar_t* picture);
  // Entering the elapsed mode starts it again from 0.
  virtual void SetMode(int mode);
  // Elapsed mode only: a paused clock keeps showing its time; resuming
  // continues from there.
  virtual void SetPaused(bool paused);
  // Elapsed mode only: counts from 0 again from the next frame on.
  virtual void ResetElapsed();
  virtual void SetShadowOffset(MxpFixed dx, MxpFixed dy);
  // 0x00BBGGRR.
  virtual void SetShadowColor(uint32_t color);
  virtual void SetTextAlignment(uint32_t alignment);

  UIComponentText* GetText() const { return m_text; }
  int GetMode() const { return m_mode; }
  bool IsPaused() const { return m_paused; }
  // The time the text shows.
  const SYSTEMTIME& GetShownTime() const { return m_lastTime; }

 protected:
  ~DigitalClock() override = default;

 private:
  // The time to show now.
  SYSTEMTIME CurrentTime();
  bool NeedsFormat(const SYSTEMTIME& time) const;
  void Update();

  UIComponentText* m_text = nullptr;
  uint32_t m_locale = 0x400;
  uint32_t m_flags = 2;
  std::wstring m_picture;
  bool m_hasPicture = false;
  int m_mode = kModeTimeOfDay;
  bool m_paused = false;
  bool m_dirty = true;
  SYSTEMTIME m_lastTime{0, 0, 0, 0, 0, 0, 0, 0};
  // Elapsed mode: the tick counting starts from, when started.
  bool m_started = false;
  uint32_t m_startTick = 0;
  uint32_t m_pauseTick = 0;
  bool m_formatFailureLogged = false;
};
