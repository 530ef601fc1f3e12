/*
 * Runs the life of a modal dialog as a small state machine driven by the page's fades. A derived
 * page prepares its content and calls BeginShow or BeginHide; these set the state, add or remove
 * the pointer listener and start a fade. The fade's steps come back through FadeStep, which scales
 * the content, switches visibility and, at the end, calls OnShowFinished or OnHideFinished, where
 * the derived page moves on to shown or idle. The dim layer and the pushed soft-key state are held
 * across these calls and given back by the matching release methods.
 */
#include "VelaPanel/Dialogs/DialogPage.h"

#include <new>

#include "Source/Components/MxpUIComponentImage.h"
#include "Source/Components/UIComponentText.h"
#include "Source/Engine/MxpUIEngine.h"
#include "Source/Engine/MxpUINodeSprite.h"
#include "Source/UI/Effects/IMxpUIEffectCallback.h"
#include "Source/UI/Effects/MxpUIEffect.h"
#include "Source/UI/MxpUIInputManager.h"
#include "Source/UI/MxpUILogic.h"
#include "Source/UI/UIPageManager.h"
#include "Source/UI/UISoftKeyBarManager.h"
#include "VelaPanel/Shell/ShellComponents.h"
#include "VelaPanel/Shell/ShellLayout.h"

namespace {
MxpUILogic* Logic() { return MxpUILogic::getInstance(); }

// Null while there is no UI logic, so callers test the result, as they do with Input().
UIPageManager* Pages() {
  MxpUILogic* logic = Logic();
  return logic != nullptr ? logic->getPageManager() : nullptr;
}

MxpUIInputManager* Input() {
  MxpUILogic* logic = Logic();
  return logic != nullptr ? logic->GetInputManager() : nullptr;
}

}  // namespace

DialogPage::DialogPage(MxpUIEngine* engine) : Page(engine) {
  m_screenSet.ApplyScreen();
  SetAlignment(kAlignLeft | kAlignTop);
  // Hidden until the started step of the first fade-in calls SetShown(true).
  ClearFlags(kFlagVisible, false);
  const PageArea portrait = FullContentArea(false);
  const PageArea landscape = FullContentArea(true);
  SetPortraitPosition(portrait.x, portrait.y);
  SetLandscapePosition(landscape.x, landscape.y);
}

UIComponentText* DialogPage::CreateText(int32_t width, int32_t height, int32_t fontHeight) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeText;
  descriptor.alignment = kAlignCenter;
  descriptor.width = MxpIntToFixed(width);
  descriptor.height = MxpIntToFixed(height);
  auto* text = CreateShellComponentAs<UIComponentText>(&descriptor, true);
  if (text == nullptr) return nullptr;
  text->SetFont(MxpIntToFixed(fontHeight), L"", false, false, false, false);
  text->SetColorRGB(0xFFFFFF);
  text->SetLayer(kContentLayer);
  text->SetEllipsisMode(UIComponentText::kEllipsisLastLine);
  return text;
}

MxpUIComponentImage* DialogPage::CreateFrame(const wchar_t* templateName, int32_t width, int32_t height) {
  MxpUIComponentDescriptor descriptor;
  descriptor.typeCode = MxpUIComponentDescriptor::kTypeImage;
  descriptor.alignment = kAlignCenter;
  descriptor.width = MxpIntToFixed(width);
  descriptor.height = MxpIntToFixed(height);
  // The size is part of the texture name: Settings_box at 435 x 290 becomes
  // "<Settings_box>(435,290)".
  descriptor.textureNames.push_back(std::wstring(L"<") + templateName + L">(" + std::to_wstring(width) + L"," +
                                    std::to_wstring(height) + L")");
  auto* frame = CreateShellComponentAs<MxpUIComponentImage>(&descriptor, false);
  if (frame != nullptr) frame->SetLayer(kContentLayer);
  return frame;
}

UISoftKeyBarManager* DialogPage::SoftKeyBar() {
  MxpUILogic* logic = Logic();
  return logic != nullptr ? logic->GetSoftKeyBarManager() : nullptr;
}

std::wstring DialogPage::Parameter(const PageParameters& parameters, const wchar_t* key) {
  const auto it = parameters.find(key);
  return it != parameters.end() ? it->second : std::wstring();
}

int DialogPage::GetTransitionType(std::wstring fromId, std::wstring toId) {
  // The target alone decides: BeginShow passes this page's name as toId and gets a fade-in,
  // BeginHide passes it as fromId and gets a fade-out unless this page is current again.
  return toId == GetPageName() ? kFadeIn : kFadeOut;
}

void DialogPage::BeginShow() {
  std::wstring previous;
  if (UIPageManager* pages = Pages()) pages->GetPreviousPageName(&previous);
  const int kind = GetTransitionType(previous, GetPageName());
  // OnHideFinished has not run for the earlier use, so its soft-key state is still pushed. Left
  // there, it would make PushSoftKeys return early and keep the old labels.
  if (m_state == kStateFadingOut) ReleaseSoftKeys();
  // Set before the fade starts; set afterwards, it would overwrite kStateShown if the fade
  // finished within the call.
  m_state = kStateFadingIn;
  if (MxpUIInputManager* input = Input()) input->AddListener(this, MxpUIInputManager::kMaskPointer);
  StartFadeTransition(kind);
  SetInputActive(true);
}

void DialogPage::BeginHide() {
  // The page manager makes the entered page current before it leaves this one.
  std::wstring current;
  if (UIPageManager* pages = Pages()) pages->GetCurrentPageName(&current);
  const int kind = GetTransitionType(GetPageName(), current);
  m_state = kStateFadingOut;
  if (MxpUIInputManager* input = Input()) input->RemoveListener(this);
  StartFadeTransition(kind);
  SetInputActive(false);
}

void DialogPage::ApplyFadeValue(MxpFixed value) {
  // At a value of one half the alpha is 0.35 and the content has half its size.
  if (m_dim != nullptr) m_dim->SetAlpha(MxpFixedMul(kDimAlpha, value));
  ScaleContent(value);
}

void DialogPage::OnFadeInStep(int phase, MxpUIEffect* effect) { FadeStep(phase, effect, true); }

void DialogPage::OnFadeOutStep(int phase, MxpUIEffect* effect) { FadeStep(phase, effect, false); }

void DialogPage::SetVisible(std::initializer_list<MxpUINode*> nodes, bool visible) {
  for (MxpUINode* node : nodes) {
    if (node == nullptr) continue;
    if (visible) {
      node->SetFlags(kFlagVisible, false);
    } else {
      node->ClearFlags(kFlagVisible, false);
    }
  }
}

void DialogPage::SetShown(bool shown) {
  SetVisible({this, m_dim}, shown);
  ShowContent(shown);
}

void DialogPage::FadeStep(int phase, MxpUIEffect* effect, bool fadingIn) {
  if (effect == nullptr) return;
  switch (phase) {
    case IMxpUIEffectCallback::kEventUpdate:
      ApplyFadeValue(effect->GetValue());
      break;
    case IMxpUIEffectCallback::kEventStarted:
      // A fade-out changes no visibility at its start, as the content must stay visible while it
      // shrinks.
      if (fadingIn) SetShown(true);
      TellTransitionStarted();
      break;
    case IMxpUIEffectCallback::kEventFinished:
      if (fadingIn) {
        OnShowFinished();
      } else {
        // Hiding comes before OnHideFinished because the derived page may release the dim layer
        // and its content there.
        SetShown(false);
        OnHideFinished();
      }
      // Reported last, so the dialog has already settled into its new state when the transition
      // counts as finished.
      TellTransitionFinished();
      break;
    default:
      break;
  }
}

void DialogPage::OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) {
  if (m_state == kStateIdle) return;
  bool local = false;
  // Gives the derived page a valid flag even when the caller passed null. The flag is set after
  // that page's handler, which therefore cannot let the event through.
  bool* flag = handled != nullptr ? handled : &local;
  if (m_state == kStateShown) OnShownPointerEvent(type, point, time, flag);
  *flag = true;
}

bool DialogPage::IsPressOutside(uint32_t type, const MxpPoint* point, MxpUINode* box) const {
  if (type != MxpUIInputManager::kPointerPress || point == nullptr || m_dim == nullptr) return false;
  // With a null box the whole dimmed area counts as outside; without a dim layer no press does.
  return m_dim->HitTest(point) && (box == nullptr || !box->HitTest(point));
}

bool DialogPage::CreateDimLayer() {
  // A dialog entered again during its fade-out still has its layer and keeps it; LayOutFor adjusts
  // the size.
  if (m_dim != nullptr) return true;
  auto* dim = new (std::nothrow) MxpUINodeSprite(m_engine, nullptr);
  if (dim == nullptr) return false;
  dim->SetLayer(kDimLayer);
  dim->SetAlignment(kAlignLeft | kAlignTop);
  dim->SetPosition(0, 0, 0);
  dim->SetSize(GetWidth(), GetHeight());
  // The colour is opaque here; ApplyFadeValue sets the alpha that is shown.
  dim->SetColor(0, 0, 0, kMxpFixedOne);
  dim->ClearFlags(kFlagVisible, false);
  AddChild(dim);
  m_dim = dim;
  return true;
}

void DialogPage::ReleaseDimLayer() {
  if (m_dim == nullptr) return;
  MxpUINodeSprite* dim = m_dim;
  m_dim = nullptr;
  RemoveChild(dim, true);
}

void DialogPage::PushSoftKeys(const std::wstring& left, const std::wstring& right) {
  UISoftKeyBarManager* softKeys = SoftKeyBar();
  // A second push would leave a state on the bar, since PopSoftKeys takes off one and then clears
  // the flag.
  if (softKeys == nullptr || m_softKeysPushed) return;
  softKeys->PushState();
  softKeys->SetText(UISoftKeyBarManager::kRightKey, right);
  softKeys->SetListener(UISoftKeyBarManager::kRightKey, this);
  softKeys->SetText(UISoftKeyBarManager::kLeftKey, left);
  softKeys->SetListener(UISoftKeyBarManager::kLeftKey, this);
  m_softKeysPushed = true;
}

void DialogPage::PopSoftKeys() {
  if (!m_softKeysPushed) return;
  // Cleared even if the bar is gone by now, so a later use can push again.
  m_softKeysPushed = false;
  if (UISoftKeyBarManager* softKeys = SoftKeyBar()) softKeys->PopState();
}

void DialogPage::LayOut() { LayOutFor(m_engine != nullptr && m_engine->IsLandscape()); }

void DialogPage::LayOutFor(bool landscape) {
  const PageArea area = FullContentArea(landscape);
  SetSize(area.width, area.height);
  SetPosition(area.x, area.y, 0);
  // The dim layer has a size of its own and has to follow the node, or a turned screen would be
  // dimmed in part.
  if (m_dim != nullptr) m_dim->SetSize(area.width, area.height);
  PlaceContent(area.width, area.height);
}

void DialogPage::Release() {
  if (DeferRelease()) return;
  // Has to precede Page::Release, which may end this object while the input manager still points
  // to it.
  if (MxpUIInputManager* input = Input()) input->RemoveListener(this);
  Page::Release();
}

void DialogPage::OnOrientationChanged(bool landscape) {
  Page::OnOrientationChanged(landscape);
  LayOutFor(landscape);
}
