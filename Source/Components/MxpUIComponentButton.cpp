/*
 * Turns pointer and key events into holds, state changes and clicks, and shows the result with a
 * background and an icon sprite. PressButton and ReleaseButton are the common path for both
 * inputs; mode and trigger decide there what a hold does. A state change goes through ChangeState
 * to UpdateAppearance, which picks the textures and either sets them at once or cross-fades with
 * two extra sprites. While a fade runs m_animating blocks new input, so each way of ending it must
 * clear that flag. Input needs a background sprite, so SetSprites comes before use.
 */
#include "Source/Components/MxpUIComponentButton.h"

#include <new>
#include <utility>

#include "Platform/Core/Clock.h"
#include "Source/Components/TextureSlots.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/Engine/MxpUITexture.h"
#include "Source/Runtime/MxpLog.h"
#include "Source/Textures/TextureCache.h"
#include "Source/Textures/TextureLoader.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffectManager.h"
#include "Source/UI/Effects/MxpUIInterpolationEffect.h"
#include "Source/UI/MxpUIInputManager.h"

namespace {
constexpr uint32_t kActionKey = 0;

// Offset of the rectangle's left (top) edge from the position point for the
// alignment bits of one axis: `start`, `centre`, `end`.
MxpFixed EdgeOffset(uint32_t alignment, uint32_t start, uint32_t centre, uint32_t end, MxpFixed size) {
  // If several bits of one axis are set, start wins over centre and centre over end; with none set
  // the edge lies on the point, as for start. A width of 100 gives 0, -50 or -100. The last case
  // is negated in 64 bits because the lowest 32-bit value has no positive counterpart.
  if (alignment & start) return 0;
  if (alignment & centre) return -(size / 2);
  if (alignment & end) return MxpFixedSaturate(-static_cast<int64_t>(size));
  return 0;
}
}  // namespace

MxpUIComponentButton::MxpUIComponentButton(MxpUIEngine* engine, MxpUIInputManager* input,
                                           MxpUIEffectManager* effects, bool joinInput)
    : UIFocusableComponent(engine),
      m_input(input),
      m_effects(effects),
      m_pressOffsetX(s_defaultPressOffsetX.load()),
      m_pressOffsetY(s_defaultPressOffsetY.load()) {
  // Without joinInput the button gets no events until JoinInput is called.
  if (joinInput) JoinInput();
}

void MxpUIComponentButton::JoinInput() {
  if (m_input != nullptr) m_input->AddListener(this, MxpUIInputManager::kMaskKeys | MxpUIInputManager::kMaskPointer);
}

MxpUIComponentButton::~MxpUIComponentButton() = default;

// The defaults are copied when a button is constructed, so a change here reaches only buttons made
// later.
void MxpUIComponentButton::SetDefaultPressOffset(MxpFixed x, MxpFixed y) {
  s_defaultPressOffsetX = x;
  s_defaultPressOffsetY = y;
}

void MxpUIComponentButton::SetSprites(MxpUINodeSprite* background, MxpUINodeSprite* icon,
                                      MxpUINodeSprite* backgroundFade, MxpUINodeSprite* iconFade) {
  m_background = background;
  m_icon = icon;
  m_backgroundFade = backgroundFade;
  m_iconFade = iconFade;
  for (MxpUINodeSprite* sprite : {iconFade, icon, backgroundFade, background}) {
    if (sprite != nullptr) sprite->SetDrawUntextured(false);
  }
  for (MxpUINodeSprite* fade : {iconFade, backgroundFade}) {
    // The fade sprites stay transparent and hidden until a fade starts, and go back to that when
    // it ends.
    if (fade == nullptr) continue;
    fade->SetAlpha(0);
    fade->ClearFlags(kFlagVisible, false);
  }
  if (iconFade != nullptr) AddChild(iconFade);
  if (icon != nullptr) {
    icon->SetAlignment(m_alignment);
    icon->SetLayer(kIconLayer);
    AddChild(icon);
  }
  if (backgroundFade != nullptr) AddChild(backgroundFade);
  if (background != nullptr) {
    background->SetAlignment(m_alignment);
    AddChild(background);
  }
}

void MxpUIComponentButton::SetSlotTexture(int slot, MxpUITexture* texture) {
  ::SetSlotTexture(m_textures, kTextureCount, slot, texture, {m_background, m_icon, m_backgroundFade, m_iconFade});
}

MxpUITexture* MxpUIComponentButton::GetSlotTexture(int slot) const {
  return slot >= 0 && slot < kTextureCount ? m_textures[slot] : nullptr;
}

bool MxpUIComponentButton::IsLandscapeScreen() const { return m_engine != nullptr && m_engine->IsLandscape(); }

MxpUITexture* MxpUIComponentButton::FirstTexture(std::initializer_list<int> slots) const {
  // The slots are tried in the order given, without a range check, so callers must pass valid
  // numbers. Null means that none of them is filled.
  for (int slot : slots) {
    if (m_textures[slot] != nullptr) return m_textures[slot];
  }
  return nullptr;
}

void MxpUIComponentButton::UpdateAppearance(bool fade) {
  const bool landscape = IsLandscapeScreen();
  MxpUITexture* background;
  // Slots 0 to 4 are the backgrounds for up, down, up with focus, down with focus and disabled; 7
  // to 11 are the same five for landscape. The right look matters more than the right orientation:
  // a focused button that is down in landscape tries 10, then the portrait 3, and only then the
  // unfocused 8 and 1. A disabled button looks the same whether it is up or down. A down look
  // never falls back to the up texture; with no texture found the sprite keeps the one it has.
  if (!IsFocusable()) {
    background = landscape ? FirstTexture({11, 4, 7, 0}) : FirstTexture({4, 0});
  } else if (m_state == kStateDown) {
    if (m_focusedLook) {
      background = landscape ? FirstTexture({10, 3, 8, 1}) : FirstTexture({3, 1});
    } else {
      background = landscape ? FirstTexture({8, 1}) : FirstTexture({1});
    }
  } else if (m_focusedLook) {
    background = landscape ? FirstTexture({9, 2, 7, 0}) : FirstTexture({2, 0});
  } else {
    background = landscape ? FirstTexture({7, 0}) : FirstTexture({0});
  }
  MxpUITexture* icon;
  // Icons follow the same scheme, with 5 for up, 6 for down, and 12 and 13 for landscape. Here a
  // button that is down does fall back to the up icon.
  if (m_state == kStateDown) {
    icon = landscape ? FirstTexture({13, 6, 12, 5}) : FirstTexture({6, 5});
  } else {
    icon = landscape ? FirstTexture({12, 5}) : FirstTexture({5});
  }

  // A new look ends the fade that is running: its textures are the old look.
  CompleteFade();

  // A fade needs all four sprites, an effect manager and a duration. If one is missing, or the
  // effect cannot be created below, m_animating stays false and the new textures are set directly.
  const bool crossFade = fade && m_fadeDuration != 0 && m_effects != nullptr && m_backgroundFade != nullptr &&
                         m_iconFade != nullptr && m_background != nullptr && m_icon != nullptr;
  if (crossFade) {
    // The fade sprites show the new look; without a new texture the
    // current one is kept, so that the end of the fade keeps it too.
    m_backgroundFade->SetTexture(background != nullptr ? background : m_background->GetTexture(0), GL_MODULATE);
    m_iconFade->SetTexture(icon != nullptr ? icon : m_icon->GetTexture(0), GL_MODULATE);
    MxpUIInterpolationEffect* effect = nullptr;
    auto* callback = new (std::nothrow)
        MxpUIEffectCallback<MxpUIComponentButton>(this, &MxpUIComponentButton::OnEffectEvent);
    if (callback != nullptr &&
        SUCCEEDED(m_effects->CreateInterpolationEffect(callback, 0, kMxpFixedOne, static_cast<int32_t>(m_fadeDuration),
                                                       0, MxpUIEffect::kCurveLinear, MxpUIEffect::kEasingLinear,
                                                       &effect))) {
      m_fadeEffect = effect;
      m_animating = true;
    }
  }
  // During a fade the main sprites keep the old look; FinishFade hands them the new textures.
  if (!m_animating) {
    if (background != nullptr && m_background != nullptr) m_background->SetTexture(background, GL_MODULATE);
    if (icon != nullptr && m_icon != nullptr) m_icon->SetTexture(icon, GL_MODULATE);
  }
  // Placed after the textures: an icon sprite without a size takes its
  // texture's.
  UpdateIconPosition();
}

void MxpUIComponentButton::OnEffectEvent(int event, MxpUIEffect* effect) {
  // Only the effect of the current fade counts. m_fadeEffect is null once a fade was stopped or
  // has finished, so a late event from an old effect changes nothing.
  if (effect == nullptr || effect != m_fadeEffect) return;
  const MxpFixed alpha = GetAlpha();
  // Only the background is dimmed on a disabled button; the icon keeps the full alpha. FinishFade
  // and ApplyAlpha use the same rule and must stay in step with it.
  const MxpFixed backgroundAlpha = IsFocusable() ? alpha : MxpFixedMul(alpha, kDisabledAlpha);
  if (event == IMxpUIEffectCallback::kEventStarted) {
    const std::pair<MxpUINodeSprite*, MxpUINodeSprite*> pairs[] = {{m_backgroundFade, m_background},
                                                                   {m_iconFade, m_icon}};
    for (const auto& [fade, partner] : pairs) {
      if (fade == nullptr || partner == nullptr) continue;
      // Size, alignment and layer changes go to the main sprites alone, so the fade sprites copy
      // the geometry of their partners at each start.
      fade->SetAlignment(partner->GetAlignment());
      fade->SetLayer(partner->GetLayer());
      fade->SetSize(partner->GetWidth(), partner->GetHeight());
      const MxpUIPosition position = partner->GetPosition();
      fade->SetPosition(position.x, position.y, position.z);
      fade->SetRotation(partner->GetRotation());
      // Made transparent before it becomes visible, so the new look does not flash up at full
      // strength.
      fade->SetAlpha(0);
      fade->SetFlags(kFlagVisible, false);
    }
  } else if (event == IMxpUIEffectCallback::kEventUpdate) {
    // The new look fades in over the old one; the old icon fades out. The
    // button's own alpha scales all three.
    const MxpFixed v = effect->GetValue();
    // With v at 0.25 and an alpha of 1.0 the new background and icon stand at 0.25 and the old
    // icon at 0.75. The old background is left alone, so the button does not turn see-through
    // halfway.
    if (m_backgroundFade != nullptr) m_backgroundFade->SetAlpha(MxpFixedMul(v, backgroundAlpha));
    if (m_iconFade != nullptr) m_iconFade->SetAlpha(MxpFixedMul(v, alpha));
    if (m_icon != nullptr) m_icon->SetAlpha(MxpFixedMul(kMxpFixedOne - v, alpha));
  } else if (event == IMxpUIEffectCallback::kEventFinished) {
    // The effect is deleted by its manager after this call.
    m_fadeEffect = nullptr;
    FinishFade();
  }
}

void MxpUIComponentButton::FinishFade() {
  const MxpFixed alpha = GetAlpha();
  const MxpFixed backgroundAlpha = IsFocusable() ? alpha : MxpFixedMul(alpha, kDisabledAlpha);
  const std::pair<MxpUINodeSprite*, MxpUINodeSprite*> pairs[] = {{m_background, m_backgroundFade},
                                                                 {m_icon, m_iconFade}};
  for (const auto& [visible, fade] : pairs) {
    if (visible == nullptr || fade == nullptr) continue;
    // The fade has lowered the old icon's alpha, so it is restored here together with the new
    // texture. This also holds when a fade is cut short: the button jumps to its final look.
    visible->SetAlpha(visible == m_background ? backgroundAlpha : alpha);
    visible->SetTexture(fade->GetTexture(0), GL_MODULATE);
    fade->SetAlpha(0);
    fade->ClearFlags(kFlagVisible, false);
  }
  m_animating = false;
}

void MxpUIComponentButton::CompleteFade() {
  if (m_fadeEffect == nullptr) return;
  // Stopped effects are removed at the next tick without further events.
  m_fadeEffect->Stop();
  // Forgotten at once, since FinishFade does the work that the finished event would have done.
  m_fadeEffect = nullptr;
  FinishFade();
}

void MxpUIComponentButton::ChangeState(uint32_t state) {
  // Setting the same state again must not restart a fade.
  if (state == m_state) return;
  m_state = state;
  UpdateAppearance(true);
}

// Changes state and look without telling the listener; PressButton and ReleaseButton make those
// calls themselves. A button bar relies on this when it puts another button up.
void MxpUIComponentButton::SetState(uint32_t state) { ChangeState(state); }

void MxpUIComponentButton::StampHoldChange() {
  // Inside a pointer event the time is that of the event, not of its handling; key events and
  // calls from code take the clock.
  m_holdChangeTime = m_inPointerEvent ? m_pointerTime : plat::Clock::Get().TickCount();
}

void MxpUIComponentButton::PressButton() {
  if (!m_held) {
    m_held = true;
    StampHoldChange();
    // Told before the state changes, so a listener that sees a radio button down here knows it was
    // selected before this press. ReleaseButton keeps the same order.
    if (m_listener != nullptr) m_listener->OnButtonDown(this);
  }
  switch (m_mode) {
    case kModePush:
      ChangeState(kStateDown);
      if (m_trigger == kTriggerPress && m_listener != nullptr) m_listener->OnButtonClicked(this);
      break;
    case kModeRadio:
      // A radio button only goes down by input. Putting it up again is left to whoever manages the
      // group, through SetState.
      if (m_state == kStateUp && m_trigger == kTriggerPress) {
        ChangeState(kStateDown);
        if (m_listener != nullptr) m_listener->OnButtonStateChanged(this, m_state);
      }
      break;
    case kModeToggle:
      if (m_trigger == kTriggerPress) {
        ChangeState(m_state == kStateUp ? kStateDown : kStateUp);
        if (m_listener != nullptr) m_listener->OnButtonStateChanged(this, m_state);
      }
      break;
    default:
      break;
  }
}

void MxpUIComponentButton::ReleaseButton() {
  if (m_held) {
    m_held = false;
    m_keyHeld = false;
    StampHoldChange();
    if (m_listener != nullptr) m_listener->OnButtonUp(this);
  }
  switch (m_mode) {
    case kModePush:
      ChangeState(kStateUp);
      // A push button with the long-press trigger also clicks at the release, in addition to the
      // OnButtonLongPress sent during the hold. Radio and toggle buttons with that trigger are
      // changed by neither press nor release.
      if ((m_trigger == kTriggerRelease || m_trigger == kTriggerLongPress) && m_listener != nullptr) {
        m_listener->OnButtonClicked(this);
      }
      break;
    case kModeRadio:
      if (m_state == kStateUp && m_trigger == kTriggerRelease) {
        ChangeState(kStateDown);
        if (m_listener != nullptr) m_listener->OnButtonStateChanged(this, m_state);
      }
      break;
    case kModeToggle:
      if (m_trigger == kTriggerRelease) {
        ChangeState(m_state == kStateUp ? kStateDown : kStateUp);
        if (m_listener != nullptr) m_listener->OnButtonStateChanged(this, m_state);
      }
      break;
    default:
      break;
  }
}

void MxpUIComponentButton::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  // A listener may hand this button another event from its handler.
  struct TimeScope {
    MxpUIComponentButton* button;
    bool wasIn;
    uint32_t wasTime;
    // Runs on every return path. If an event of time 1000 leads to a nested one of time 1010, the
    // rest of the outer event works with 1000 again.
    ~TimeScope() {
      button->m_inPointerEvent = wasIn;
      button->m_pointerTime = wasTime;
    }
  } scope{this, m_inPointerEvent, m_pointerTime};
  m_inPointerEvent = true;
  m_pointerTime = time;
  // A press begins a new touch: a hold left by an earlier one, whose end
  // never came here (the button was hidden or inactive then, or another
  // listener took it), ends without a click, so that this touch's release
  // clicks only a button it was pressed on.
  if (type == MxpUIInputManager::kPointerPress && m_held && !m_keyHeld) CancelHold();
  // Checked after the old hold was dropped, so a hidden button also loses its stale hold on a new
  // press.
  if (point == nullptr || m_background == nullptr || !HasFlag(kFlagVisible)) return;
  const bool endsTouch = type == MxpUIInputManager::kPointerReleaseAfterDrag ||
                         type == MxpUIInputManager::kPointerTapRelease ||
                         type == MxpUIInputManager::kPointerDoubleTap;
  // While a cross-fade runs input is ignored, except the end of the touch
  // that holds the button: dropping it would leave the button held down.
  if (m_animating && !(endsTouch && m_held)) return;
  bool local = false;
  bool* flag = handled != nullptr ? handled : &local;
  const bool inside = HitTest(point);

  if (type == MxpUIInputManager::kPointerPress) {
    if (!inside || !IsFocusable()) return;
    *flag = true;
    // A touch shows the plain look even if the button has the focus. The refresh is needed here
    // because PressButton may leave the state, and with it the look, unchanged.
    m_focusedLook = false;
    UpdateAppearance(false);
    PressButton();
  } else if (endsTouch) {
    // Whether the button can take the focus is not asked again, so one that was disabled during
    // the hold still gets its release.
    if (inside && m_held) {
      *flag = true;
      ReleaseButton();
    } else if (inside && type == MxpUIInputManager::kPointerDoubleTap && IsFocusable()) {
      *flag = true;
      // A double tap that comes without a hold is played as a whole press and release. Either
      // trigger fires once: press in the first call, release in the second.
      PressButton();
      ReleaseButton();
    } else if (!inside && m_held) {
      // Lifted outside the button: the hold ends without a click.
      CancelHold();
    }
  } else if (type == MxpUIInputManager::kPointerDrag) {
    // The hold goes on while the pointer is outside. Dragged back in, a push button goes down
    // again and a release there still clicks; radio and toggle buttons do not follow a drag.
    if (!m_held || m_mode != kModePush) return;
    *flag = true;
    if (inside) {
      // The state tells whether the edge was crossed, so moving about on one side sends no further
      // calls.
      if (m_state == kStateUp && m_listener != nullptr) m_listener->OnButtonEnter(this);
      ChangeState(kStateDown);
    } else {
      if (m_state == kStateDown && m_listener != nullptr) m_listener->OnButtonLeave(this);
      ChangeState(kStateUp);
    }
  } else if (type == MxpUIInputManager::kPointerLongPress) {
    if (inside && m_held && m_trigger == kTriggerLongPress) {
      *flag = true;
      if (m_listener != nullptr) m_listener->OnButtonLongPress(this);
    }
  }
}

void MxpUIComponentButton::OnKeyEvent(uint32_t key, uint32_t type, bool* handled) {
  if (key != kActionKey || m_background == nullptr || !HasFlag(kFlagVisible) || !HasFocus()) return;
  const bool endsHold = type == MxpUIInputManager::kKeyUp && m_held;
  // As for touches, only the end of a hold gets through a running fade.
  if (m_animating && !endsHold) return;
  bool local = false;
  bool* flag = handled != nullptr ? handled : &local;
  if (type == MxpUIInputManager::kKeyDown && IsFocusable()) {
    *flag = true;
    // Set only if the key itself begins the hold. Unfocus cancels key holds alone, and a new touch
    // does not cancel them, so a hold begun by touch must not be marked.
    if (!m_held) m_keyHeld = true;
    PressButton();
  } else if (endsHold) {
    *flag = true;
    m_keyHeld = false;
    ReleaseButton();
  }
}

void MxpUIComponentButton::Release() {
  if (DeferRelease()) return;
  // The effect calls back into this button: it must not outlive it.
  if (m_fadeEffect != nullptr) {
    m_fadeEffect->Stop();
    m_fadeEffect = nullptr;
  }
  if (m_input != nullptr) m_input->RemoveListener(this);
  // Cached textures go back to the cache, never with the sprites.
  for (MxpUINodeSprite* sprite : {m_background, m_icon, m_backgroundFade, m_iconFade}) {
    // The sprites let go of the textures before the references are given back, so none still
    // points to a texture the cache may drop.
    if (sprite != nullptr) sprite->SetTexture(nullptr);
  }
  TextureCache* cache = TextureCache::GetInstance();
  for (MxpUITexture*& texture : m_textures) {
    // One reference is returned for each filled slot, so a texture that stands in two slots must
    // have been counted twice.
    if (texture != nullptr) cache->DecreaseRefCountInCache(texture);
    texture = nullptr;
  }
  // The base release comes last, with the sprite pointers already null, so that a method called on
  // the way finds no sprite to touch.
  m_background = m_icon = m_backgroundFade = m_iconFade = nullptr;
  UIFocusableComponent::Release();
}

void MxpUIComponentButton::SetLayer(int layer) {
  MxpUINode::SetLayer(layer);
  if (m_background != nullptr) m_background->SetLayer(layer);
  if (m_icon != nullptr) m_icon->SetLayer(layer);
}

void MxpUIComponentButton::SetSize(MxpFixed width, MxpFixed height) {
  if (m_background == nullptr) {
    MxpUINode::SetSize(width, height);
  } else {
    // One zero is enough to take both sides from the texture: with a 64 x 48 texture a request for
    // 100 x 0 gives 64 x 48.
    if (width == 0 || height == 0) {
      MxpSize size;
      m_background->GetTextureSize(&size);
      width = MxpIntToFixed(size.cx);
      height = MxpIntToFixed(size.cy);
    }
    m_background->SetSize(width, height);
    MxpUINode::SetSize(width, height);
  }
  // The icon stays centred in the new rectangle.
  UpdateIconPosition();
}

void MxpUIComponentButton::SetAlignment(uint32_t flags) {
  MxpUINode::SetAlignment(flags);
  if (m_background != nullptr) m_background->SetAlignment(flags);
  if (m_icon != nullptr) m_icon->SetAlignment(flags);
  // The icon is placed left-top aligned inside the new rectangle.
  UpdateIconPosition();
}

void MxpUIComponentButton::OnOrientationChanged(bool landscape) {
  // The argument goes only to the base; textures and icon offsets follow what the engine reports.
  // The switch is made without a fade.
  UpdateAppearance(false);
  MxpUINode::OnOrientationChanged(landscape);
  UpdateIconPosition();
}

void MxpUIComponentButton::ApplyAlpha() {
  const MxpFixed alpha = GetAlpha();
  // The fade sprites are left out, as the next update of a running fade scales them with the new
  // alpha.
  if (m_background != nullptr) m_background->SetAlpha(IsFocusable() ? alpha : MxpFixedMul(alpha, kDisabledAlpha));
  if (m_icon != nullptr) m_icon->SetAlpha(alpha);
}

void MxpUIComponentButton::SetAlpha(MxpFixed alpha) {
  MxpUIComponent::SetAlpha(alpha);
  ApplyAlpha();
}

void MxpUIComponentButton::Focus() {
  UIFocusableComponent::Focus();
  // Kept apart from the focus itself, since a touch turns the focused look off without taking the
  // focus away.
  m_focusedLook = true;
  UpdateAppearance(false);
}

void MxpUIComponentButton::Unfocus() {
  UIFocusableComponent::Unfocus();
  m_focusedLook = false;
  // A button without focus ignores keys, so the key-up would not reach it and the hold would never
  // end. A hold by touch goes on.
  if (m_keyHeld) CancelHold();
  UpdateAppearance(false);
}

void MxpUIComponentButton::CancelHold() {
  if (!m_held) return;
  StampHoldChange();
  if (m_listener != nullptr) m_listener->OnButtonUp(this);
  m_held = false;
  m_keyHeld = false;
  // Only a push button comes up, since its down state just mirrors the hold. Radio and toggle
  // buttons keep their value.
  if (m_mode == kModePush && m_state == kStateDown) ChangeState(kStateUp);
}

void MxpUIComponentButton::EnableFocus() {
  // The base goes first: both calls below ask IsFocusable to choose the texture and the dimming.
  UIFocusableComponent::EnableFocus();
  UpdateAppearance(false);
  ApplyAlpha();
}

void MxpUIComponentButton::DisableFocus() {
  UIFocusableComponent::DisableFocus();
  UpdateAppearance(false);
  ApplyAlpha();
}

void MxpUIComponentButton::FitToTexture() {
  if (m_background == nullptr) return;
  MxpSize size;
  m_background->GetTextureSize(&size);
  // Goes through SetSize so that the node, the background and the icon position change together.
  SetSize(MxpIntToFixed(size.cx), MxpIntToFixed(size.cy));
}

void MxpUIComponentButton::ReapplyTexture(MxpUINodeSprite* sprite) {
  // Flips take effect when the texture is set.
  if (sprite != nullptr && sprite->GetTexture(0) != nullptr) sprite->SetTexture(sprite->GetTexture(0), GL_MODULATE);
}

void MxpUIComponentButton::SetFlipHorizontal(bool flip) {
  // Both background sprites are flipped, or a fade would show the new look unflipped. The icon is
  // not touched.
  for (MxpUINodeSprite* sprite : {m_background, m_backgroundFade}) {
    if (sprite == nullptr) continue;
    sprite->SetFlipX(flip);
    ReapplyTexture(sprite);
  }
}

void MxpUIComponentButton::SetFlipVertical(bool flip) {
  for (MxpUINodeSprite* sprite : {m_background, m_backgroundFade}) {
    if (sprite == nullptr) continue;
    sprite->SetFlipY(flip);
    ReapplyTexture(sprite);
  }
}

void MxpUIComponentButton::SetIconTexture(int slot, const std::wstring& name) {
  if (slot != kSlotIconUp && slot != kSlotIconDown) {
    MXP_LOG_ERROR("Texture index is wrong\n");
    return;
  }
  ::SetSlotTexture(m_textures, kTextureCount, slot, nullptr, {m_icon, m_iconFade});
  // Cleared sizes let the sprites take the new texture's size.
  for (MxpUINodeSprite* sprite : {m_icon, m_iconFade}) {
    if (sprite != nullptr) sprite->SetSize(0, 0);
  }
  MxpUITexture* texture = nullptr;
  // If loading fails nothing is stored in the slot, and the refresh below chooses among the
  // textures that remain.
  if (m_loader == nullptr || FAILED(m_loader->LoadTexture(name, 0, &texture, false, 0, 0, 0)) || texture == nullptr) {
    MXP_LOG_ERROR("Failed to set texture for button\n");
  } else {
    m_textures[slot] = texture;
  }
  // Used as a full refresh: it picks the textures again without a fade and places the icon.
  OnOrientationChanged(IsLandscapeScreen());
}

void MxpUIComponentButton::SetPressOffset(MxpFixed x, MxpFixed y) {
  m_pressOffsetX = x;
  m_pressOffsetY = y;
  UpdateIconPosition();
}

void MxpUIComponentButton::GetPressOffset(MxpFixed* x, MxpFixed* y) {
  if (x != nullptr) *x = m_pressOffsetX;
  if (y != nullptr) *y = m_pressOffsetY;
}

void MxpUIComponentButton::SetIconPositions(MxpFixed portraitX, MxpFixed portraitY, MxpFixed landscapeX,
                                            MxpFixed landscapeY) {
  m_portraitIconX = portraitX;
  m_portraitIconY = portraitY;
  m_landscapeIconX = landscapeX;
  m_landscapeIconY = landscapeY;
  UpdateIconPosition();
}

void MxpUIComponentButton::UpdateIconPosition() {
  const bool landscape = IsLandscapeScreen();
  int64_t x = landscape ? m_landscapeIconX : m_portraitIconX;
  int64_t y = landscape ? m_landscapeIconY : m_portraitIconY;
  // The offset follows the state, not the hold, so a selected radio or toggle button keeps its
  // icon shifted. An icon offset of 10 with a press offset of 2 gives 12. The sum is made in 64
  // bits and saturated.
  if (m_state == kStateDown) {
    x += m_pressOffsetX;
    y += m_pressOffsetY;
  }
  SetIconPosition(MxpFixedSaturate(x), MxpFixedSaturate(y));
}

void MxpUIComponentButton::SetIconPosition(MxpFixed x, MxpFixed y) {
  if (m_icon == nullptr) return;
  m_icon->SetAlignment(kAlignLeft | kAlignTop);
  // Centred in the button's rectangle, which lies around the position
  // point as the button's alignment says.
  const MxpFixed width = GetWidth();
  const MxpFixed height = GetHeight();
  const int64_t left = EdgeOffset(m_alignment, kAlignLeft, kAlignHCenter, kAlignRight, width);
  const int64_t top = EdgeOffset(m_alignment, kAlignTop, kAlignVCenter, kAlignBottom, height);
  // For a right-aligned button 100 wide with an icon 40 wide and x at 0, the left edge is -100 and
  // the margin 30, so the icon starts at -70. An icon wider than the button gets a negative margin
  // and sticks out equally on both sides.
  const int64_t iconX = x + left + (static_cast<int64_t>(width) - m_icon->GetWidth()) / 2;
  const int64_t iconY = y + top + (static_cast<int64_t>(height) - m_icon->GetHeight()) / 2;
  m_icon->SetPosition(MxpFixedSaturate(iconX), MxpFixedSaturate(iconY), m_icon->GetPosition().z);
}
