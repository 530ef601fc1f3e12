#include "VelaPanel/Music/VolumeSlider.h"

#include <GLES/gl.h>

#include <new>

#include "Platform/Core/Clock.h"
#include "Source/Components/MxpUIComponentButton.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Factory/MxpUIComponentDescriptor.h"
#include "Source/Factory/MxpUIComponentFactory.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Textures/TextureCache.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUITimerEffect.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "VelaPanel/Music/VolumeSliderListener.h"

namespace {
constexpr MxpFixed F(int32_t v) { return MxpIntToFixed(v); }
// The bar is divided into fifteen steps: the fourteen segments and room
// for level 0.
constexpr int32_t kSteps = 15;
}  // namespace

const VolumeSlider::Layout VolumeSlider::kWvgaLayout = {F(260), F(175), F(134), F(-181), F(-226), F(95),
                                                        F(45),  F(50),  0};
const VolumeSlider::Layout VolumeSlider::kQvgaLayout = {F(130), F(95), F(67), F(-90), F(-113), F(47),
                                                        F(18),  F(20), F(-5)};

VolumeSlider::VolumeSlider(MxpUIEngine* engine) : UIFocusableComponent(engine) {
  if (MxpUILogic* logic = MxpUILogic::getInstance()) {
    m_input = logic->GetInputManager();
    m_effects = logic->GetEffectManager();
    m_factory = logic->GetComponentFactory();
  }
  Build();
}

VolumeSlider::VolumeSlider(MxpUIEngine* engine, MxpUIInputManager* input, MxpUIEffectManager* effects,
                           MxpUIComponentFactory* factory)
    : UIFocusableComponent(engine), m_input(input), m_effects(effects), m_factory(factory) {
  Build();
}

void VolumeSlider::Build() {
  if (m_screenSet.ApplyScreen()) m_layout = &kQvgaLayout;
  m_minus = CreateButton(L"vol_low.png");
  if (m_minus == nullptr) {
    MXP_LOG_ERROR("Failed to create volume down texture\n");
    return;
  }
  AddFocusableChild(m_minus);
  m_plus = CreateButton(L"vol_high.png");
  if (m_plus == nullptr) {
    MXP_LOG_ERROR("Failed to create volume up texture\n");
    return;
  }
  AddFocusableChild(m_plus);

  if (FAILED(m_factory->LoadTexture(m_screenSet.GetImagePath(L"volume_bar_tapped.png"), 0, &m_lit, false, 0, 0, 0))) {
    m_lit = nullptr;
    MXP_LOG_ERROR("Failed to create volume bar selected texture\n");
    return;
  }
  if (FAILED(m_factory->LoadTexture(m_screenSet.GetImagePath(L"volume_bar.png"), 0, &m_unlit, false, 0, 0, 0))) {
    m_unlit = nullptr;
    MXP_LOG_ERROR("Failed to create volume bar unselected texture\n");
    return;
  }

  for (MxpUINodeSprite*& segment : m_segments) {
    segment = new (std::nothrow) MxpUINodeSprite(m_engine, nullptr);
    if (segment == nullptr) continue;
    segment->SetDrawUntextured(false);
    segment->SetAlignment(kAlignCenter);
    segment->SetTexture(m_unlit, GL_MODULATE);
    AddChild(segment);
  }
  if (m_input != nullptr) {
    m_input->AddListener(this, MxpUIInputManager::kMaskKeys | MxpUIInputManager::kMaskPointer |
                                   MxpUIInputManager::kMaskChars);
  }
  OnOrientationChanged(m_engine != nullptr && m_engine->IsLandscape());
}

MxpUIComponentButton* VolumeSlider::CreateButton(const wchar_t* icon) {
  if (m_factory == nullptr) return nullptr;
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeButton;
  descriptor.alignment = kAlignLeft | kAlignTop;
  // Slots 0 up, 1 down, 5 icon.
  descriptor.textureNames = {m_screenSet.GetImagePath(L"button_small.png"),
                             m_screenSet.GetImagePath(L"button_small_down.png"),
                             L"",
                             L"",
                             L"",
                             m_screenSet.GetImagePath(icon)};
  MxpUIComponent* component = nullptr;
  if (FAILED(m_factory->CreateComponent(&descriptor, &component, false)) || component == nullptr) return nullptr;
  auto* button = static_cast<MxpUIComponentButton*>(component);
  // A button without its image could be neither seen nor hit.
  if (button->GetSlotTexture(MxpUIComponentButton::kSlotUp) == nullptr) {
    button->Release();
    return nullptr;
  }
  button->SetListener(this);
  button->SetPressOffset(0, 0);
  return button;
}

MxpUINodeSprite* VolumeSlider::GetSegment(int index) const {
  return index >= 0 && index < kSegmentCount ? m_segments[index] : nullptr;
}

void VolumeSlider::SetLevel(int32_t level) {
  m_level = level;
  Update();
}

void VolumeSlider::Increase() {
  if (m_level < INT32_MAX) ++m_level;
  Update();
}

void VolumeSlider::Decrease() {
  if (m_level > INT32_MIN) --m_level;
  Update();
}

void VolumeSlider::Update() {
  // The button at the end it reached is dimmed and let go of: a release
  // outside it ends its press (and with it a hold that repeats).
  const MxpPoint nowhere{-1, -1};
  const uint32_t now = plat::Clock::Get().TickCount();
  bool handled = false;
  if (m_level >= kMaxLevel) {
    m_level = kMaxLevel;
    if (m_minus != nullptr) m_minus->SetAlpha(kMxpFixedOne);
    if (m_plus != nullptr) {
      m_plus->SetAlpha(kDimmedAlpha);
      m_plus->OnPointerEvent(MxpUIInputManager::kPointerReleaseAfterDrag, &nowhere, now, &handled);
    }
  } else if (m_level < 1) {
    m_level = 0;
    if (m_minus != nullptr) {
      m_minus->SetAlpha(kDimmedAlpha);
      m_minus->OnPointerEvent(MxpUIInputManager::kPointerReleaseAfterDrag, &nowhere, now, &handled);
    }
    if (m_plus != nullptr) m_plus->SetAlpha(kMxpFixedOne);
  } else {
    if (m_minus != nullptr) m_minus->SetAlpha(kMxpFixedOne);
    if (m_plus != nullptr) m_plus->SetAlpha(kMxpFixedOne);
  }
  for (int i = 0; i < kSegmentCount; ++i) {
    MxpUITexture* texture = i < m_level ? m_lit : m_unlit;
    if (m_segments[i] != nullptr && texture != nullptr) m_segments[i]->SetTexture(texture, GL_MODULATE);
  }
  if (m_listener != nullptr) m_listener->OnVolumeChanged(this, m_level);
}

int32_t VolumeSlider::LevelAt(const MxpPoint& point) {
  // The share of the bar's length from the end where segment 0 stands,
  // measured on the slider's own rectangle on screen, so that it holds
  // wherever the slider's parent is placed.
  if (HasFlag(kFlagDirty)) ApplyTransform();
  const MxpFixed scale = GetWorldMatrix()[10];
  const MxpFixed length = MxpFixedMul(m_landscape ? GetHeight() : GetWidth(), scale);
  if (length <= 0) return m_level;
  MxpFixed share;
  if (m_landscape) {
    share = kMxpFixedOne - MxpFixedDiv(MxpIntToFixed(ScreenToLocalY(point.y)), length);
  } else {
    share = MxpFixedDiv(MxpIntToFixed(ScreenToLocalX(point.x)), length);
  }
  return MxpFixedToInt(MxpFixedMul(MxpIntToFixed(kSteps), share));
}

void VolumeSlider::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  if (point == nullptr || !HasFlag(kFlagVisible)) return;
  bool local = false;
  bool* flag = handled != nullptr ? handled : &local;
  const bool barTouched = m_barTouched;
  if (type == MxpUIInputManager::kPointerPress || type == MxpUIInputManager::kPointerReleaseAfterDrag ||
      type == MxpUIInputManager::kPointerTapRelease || type == MxpUIInputManager::kPointerDoubleTap) {
    m_barTouched = false;
  }
  if (m_level > 0 && m_minus != nullptr) m_minus->OnPointerEvent(type, point, time, flag);
  if (!*flag && m_level < kMaxLevel && m_plus != nullptr) m_plus->OnPointerEvent(type, point, time, flag);
  if (*flag || !HitTest(point)) return;
  // A press or a double tap on the bar sets the level; a move or an end
  // only when the touch's press did (a finger that came onto the bar from
  // elsewhere changes nothing).
  if (type == MxpUIInputManager::kPointerPress) {
    m_barTouched = true;
  } else if (type != MxpUIInputManager::kPointerDoubleTap && !barTouched) {
    return;
  }
  m_level = LevelAt(*point);
  Update();
  // Taken: a touch on the bar is not a touch on what lies behind it.
  *flag = true;
}

void VolumeSlider::OnButtonDown(MxpUIComponent* button) {
  if (button == nullptr || (button != m_plus && button != m_minus)) return;
  StopRepeat();
  m_repeatStep = button == m_plus ? 1 : -1;
  m_repeatStepped = false;
  if (m_effects == nullptr) return;
  auto* callback = new (std::nothrow) MxpUIEffectCallback<VolumeSlider>(this, &VolumeSlider::OnRepeat);
  if (callback == nullptr) return;
  MxpUITimerEffect* effect = nullptr;
  if (SUCCEEDED(m_effects->CreateTimerEffect(callback, kRepeatMs, 0, &effect))) m_repeat = effect;
}

void VolumeSlider::OnButtonUp(MxpUIComponent* button) {
  if (button == nullptr || (button != m_plus && button != m_minus)) return;
  // A press let go before the timer's first run (both in one frame) is
  // still a step.
  if (m_repeat != nullptr && !m_repeatStepped) Step();
  StopRepeat();
}

void VolumeSlider::OnRepeat(int event, MxpUIEffect* effect) {
  if (effect == nullptr || effect != m_repeat) return;
  if (event != IMxpUIEffectCallback::kEventStarted && event != IMxpUIEffectCallback::kEventUpdate) return;
  // A slider that no longer takes input (its page was left) never sees the
  // release that would end the hold: the hold ends here instead.
  if (!IsActive()) {
    StopRepeat();
    return;
  }
  Step();
}

void VolumeSlider::Step() {
  // Noted first: a step that reaches an end lets go of the button, which
  // calls OnButtonUp from inside it.
  m_repeatStepped = true;
  if (m_repeatStep > 0) {
    Increase();
  } else {
    Decrease();
  }
}

void VolumeSlider::StopRepeat() {
  if (m_repeat == nullptr) return;
  // Removed at the next tick without further events.
  m_repeat->Stop();
  m_repeat = nullptr;
}

void VolumeSlider::Release() {
  // Off the input list at once, from whatever thread.
  if (m_input != nullptr) m_input->RemoveListener(this);
  if (DeferRelease()) return;
  // The timer calls back into this slider: it must not outlive it.
  StopRepeat();
  // The segments share the two cached textures, which go back to the cache
  // once, never with the sprites.
  for (MxpUINodeSprite* segment : m_segments) {
    if (segment != nullptr) segment->SetTexture(nullptr);
  }
  TextureCache* cache = TextureCache::GetInstance();
  if (m_lit != nullptr) cache->DecreaseRefCountInCache(m_lit);
  if (m_unlit != nullptr) cache->DecreaseRefCountInCache(m_unlit);
  m_lit = m_unlit = nullptr;
  UIFocusableComponent::Release();
}

void VolumeSlider::SetLayer(int layer) {
  if (m_minus != nullptr) m_minus->SetLayer(layer);
  if (m_plus != nullptr) m_plus->SetLayer(layer);
  for (MxpUINodeSprite* segment : m_segments) {
    if (segment != nullptr) segment->SetLayer(layer);
  }
}

void VolumeSlider::OnOrientationChanged(bool landscape) {
  m_landscape = landscape;
  const Layout& layout = *m_layout;
  const MxpFixed buttonWidth = m_minus != nullptr ? m_minus->GetWidth() : 0;
  const MxpFixed buttonHeight = m_minus != nullptr ? m_minus->GetHeight() : 0;
  if (!landscape) {
    SetSize(layout.portraitWidth, buttonHeight);
    SetAlignment(kAlignTop | kAlignHCenter);
    if (m_minus != nullptr) m_minus->SetPosition(layout.minusPortraitX, 0, 0);
    if (m_plus != nullptr) m_plus->SetPosition(layout.plusPortraitX, 0, 0);
  } else {
    SetSize(buttonWidth, layout.landscapeHeight);
    SetAlignment(kAlignLeft | kAlignVCenter);
    if (m_minus != nullptr) m_minus->SetPosition(0, layout.minusLandscapeY, 0);
    if (m_plus != nullptr) m_plus->SetPosition(0, layout.plusLandscapeY, 0);
  }
  // Segment centres at (i - 7 + 0.5) spacings from the middle in portrait,
  // left to right; at (6 - i + 0.5) in landscape, bottom to top.
  const int64_t spacing = (landscape ? layout.landscapeHeight : layout.portraitWidth) / kSteps;
  for (int i = 0; i < kSegmentCount; ++i) {
    MxpUINodeSprite* segment = m_segments[i];
    if (segment == nullptr) continue;
    if (!landscape) {
      const int64_t x = (2 * (i - 7) + 1) * spacing / 2;
      segment->SetPosition(MxpFixedSaturate(x), layout.segmentRowY, 0);
      segment->SetRotation(0);
    } else {
      const int64_t y = (2 * (6 - i) + 1) * spacing / 2 + layout.landscapeSegmentShift;
      segment->SetPosition(layout.segmentColumnX, MxpFixedSaturate(y), 0);
      segment->SetRotation(F(90));
    }
    segment->SetFlags(kFlagVisible, false);
  }
  UIFocusableComponent::OnOrientationChanged(landscape);
}
