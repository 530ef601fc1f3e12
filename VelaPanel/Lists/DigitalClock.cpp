/*
 * Shows the local time or an elapsed time as text, refreshed while the draw list is collected.
 * CollectDrawList calls Update, which takes the time from CurrentTime, asks the scheduler for the
 * next pass, and formats only when NeedsFormat finds a visible change. m_lastTime holds the time
 * last shown, and m_dirty forces a new text after a change of format, font, mode or pause. Elapsed
 * time is the distance from m_startTick, so it does not depend on how often passes run.
 */
#include "VelaPanel/Lists/DigitalClock.h"

#include "Platform/Core/Clock.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Util/MxpTimeFormat.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "Source/Runtime/MxpFrameScheduler.h"

namespace {
constexpr uint32_t kHourMs = 3600000;
constexpr uint32_t kMinuteMs = 60000;
constexpr uint32_t kSecondMs = 1000;
}  // namespace

DigitalClock::DigitalClock(MxpUIEngine* engine) : MxpUIComponent(engine) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.alignment = kAlignLeft | kAlignTop;
  m_text = CreateShellComponentAs<UIComponentText>(&descriptor, false);
  // Without the text the setters still reach the base class where they have one to call, and
  // Update returns at once.
  if (m_text == nullptr) {
    MXP_LOG_ERROR("Couldn't create the text of a digital clock\n");
    return;
  }
  // A few characters once a minute: drawn at once.
  m_text->SetRenderInBackground(false);
  AddChild(m_text);
}

// ---- forwarded to the text ----

void DigitalClock::SetLayer(int layer) {
  if (m_text != nullptr) m_text->SetLayer(layer);
  MxpUIComponent::SetLayer(layer);
}

void DigitalClock::SetSize(MxpFixed width, MxpFixed height) {
  if (m_text != nullptr) m_text->SetSize(width, height);
  MxpUIComponent::SetSize(width, height);
}

void DigitalClock::SetAlignment(uint32_t flags) {
  if (m_text != nullptr) m_text->SetAlignment(flags);
  MxpUIComponent::SetAlignment(flags);
}

void DigitalClock::SetColor(MxpFixed red, MxpFixed green, MxpFixed blue) {
  if (m_text != nullptr) m_text->SetColor(red, green, blue);
}

void DigitalClock::SetAlpha(MxpFixed alpha) {
  if (m_text != nullptr) m_text->SetAlpha(alpha);
  MxpUIComponent::SetAlpha(alpha);
}

void DigitalClock::SetColorRGB(uint32_t rgb) {
  if (m_text != nullptr) m_text->SetColorRGB(rgb);
}

void DigitalClock::SetFont(MxpFixed height, const std::wstring& face, bool bold, bool italic) {
  if (m_text != nullptr) m_text->SetFont(height, face, bold, italic, false, false);
  m_dirty = true;
}

void DigitalClock::SetShadowOffset(MxpFixed dx, MxpFixed dy) {
  if (m_text != nullptr) m_text->SetShadowOffset(dx, dy);
}

void DigitalClock::SetShadowColor(uint32_t color) {
  if (m_text != nullptr) m_text->SetShadowColor(color);
}

void DigitalClock::SetTextAlignment(uint32_t alignment) {
  if (m_text != nullptr) m_text->SetTextAlignment(alignment);
}

// ---- time ----

void DigitalClock::SetTimeFormat(uint32_t locale, uint32_t flags, const wchar_t* picture) {
  m_locale = locale;
  m_flags = flags;
  // Null and an empty picture are different requests, so the flag keeps them apart; Update passes
  // null only for the first. The picture is copied, so the caller's buffer may go.
  m_hasPicture = picture != nullptr;
  m_picture = picture != nullptr ? picture : L"";
  m_formatFailureLogged = false;
  m_dirty = true;
}

void DigitalClock::SetMode(int mode) {
  if (mode == m_mode) return;
  m_mode = mode;
  // The other mode's digits may match by chance: always formatted again.
  m_dirty = true;
  // m_mode must already be set, because ResetElapsed does nothing in another mode.
  if (mode == kModeElapsed) ResetElapsed();
}

void DigitalClock::SetPaused(bool paused) {
  if (m_mode != kModeElapsed || paused == m_paused) return;
  const uint32_t now = plat::Clock::Get().TickCount();
  if (paused) {
    m_pauseTick = now;
  } else if (m_started) {
    // The paused time does not count.
    m_startTick += now - m_pauseTick;
  }
  m_paused = paused;
  m_dirty = true;
}

void DigitalClock::ResetElapsed() {
  if (m_mode != kModeElapsed) return;
  // The new start is taken by the next CurrentTime that is not paused. Update skips a hidden
  // clock, so its count begins once it is shown.
  m_started = false;
  m_startTick = 0;
  m_dirty = true;
}

SYSTEMTIME DigitalClock::CurrentTime() {
  SYSTEMTIME time = m_lastTime;
  if (m_mode == kModeElapsed) {
    uint32_t elapsed = 0;
    if (m_paused) {
      // A paused clock keeps its time; one that was reset shows 0.
      if (m_started) return m_lastTime;
    } else {
      const uint32_t now = plat::Clock::Get().TickCount();
      if (!m_started) {
        m_started = true;
        m_startTick = now;
      }
      // Unsigned: right across a wrap of the tick count.
      elapsed = now - m_startTick;
    }
    // 3725250 ms gives 1 hour, 2 minutes, 5 seconds and 250 ms. Hours wrap after 23, so 25 hours
    // show as 1.
    time.wHour = static_cast<uint16_t>((elapsed / kHourMs) % 24);
    time.wMinute = static_cast<uint16_t>((elapsed % kHourMs) / kMinuteMs);
    time.wSecond = static_cast<uint16_t>((elapsed % kMinuteMs) / kSecondMs);
    time.wMilliseconds = static_cast<uint16_t>(elapsed % kSecondMs);
    return time;
  }
  MxpTimeFormat::GetLocalTime(&time);
  return time;
}

bool DigitalClock::NeedsFormat(const SYSTEMTIME& time) const {
  // Only fields that the format shows are compared: with kNoSeconds, 10:15:30 to 10:15:31 needs
  // nothing, while 10:16:00 does.
  if (m_dirty || time.wHour != m_lastTime.wHour) return true;
  if ((m_flags & MxpTimeFormat::kNoMinutesOrSeconds) == 0 && time.wMinute != m_lastTime.wMinute) return true;
  return (m_flags & (MxpTimeFormat::kNoMinutesOrSeconds | MxpTimeFormat::kNoSeconds)) == 0 &&
         time.wSecond != m_lastTime.wSecond;
}

void DigitalClock::Update() {
  if (m_text == nullptr || !HasFlag(kFlagVisible)) return;
  const SYSTEMTIME time = CurrentTime();
  // The pass that shows the next second (or minute) is asked for; a paused
  // elapsed time does not move.
  if (m_mode != kModeElapsed || !m_paused) {
    const uint32_t intoSecond = time.wMilliseconds % kSecondMs;
    const bool seconds = (m_flags & (MxpTimeFormat::kNoMinutesOrSeconds | MxpTimeFormat::kNoSeconds)) == 0;
    // At 42 seconds and 250 ms this is 750 ms with seconds shown, else 60000 - 42000 - 250 = 17750
    // ms. The remainders keep the result at 1 or more. It is requested before the NeedsFormat
    // test, because an unchanged pass would otherwise end the chain.
    const uint32_t untilNext = seconds ? kSecondMs - intoSecond : kMinuteMs - (time.wSecond % 60u) * kSecondMs - intoSecond;
    MxpFrameScheduler::RequestPassWithin(untilNext);
  }
  if (!NeedsFormat(time)) return;
  wchar_t buffer[kFormatBufferSize];
  const int length = MxpTimeFormat::GetTimeFormat(m_locale, m_flags, &time, m_hasPicture ? m_picture.c_str() : nullptr,
                                                  buffer, kFormatBufferSize);
  if (length <= 0) {
    // Tried again next frame; said once per format.
    if (!m_formatFailureLogged) MXP_LOG_ERROR("Couldn't format the time of a digital clock\n");
    m_formatFailureLogged = true;
    return;
  }
  m_text->SetText(buffer, false);
  // Recorded only after a successful format, so a failed one still counts as needed.
  m_lastTime = time;
  m_dirty = false;
}

void DigitalClock::CollectDrawList(MxpUINode** heads) {
  // Runs before the base class collects, so a new text can appear in this same pass.
  Update();
  MxpUIComponent::CollectDrawList(heads);
}
