// The base of the modal dialog pages ("confirm-dialog", "edit-box"): a page
// over the whole content area, the tab bar's place included, that dims what
// lies below to 70 % black, fades its content in and out over 250 ms (the
// content scaled from nothing), swallows every pointer event while it is on
// screen and takes both soft keys with a soft-key state of its own while it
// is shown. A dialog never selects another page: its listener does.
//
// States: idle, fading in (entered), shown (fade-in over), fading out (left),
// idle again when the fade-out is over. A dialog left during its fade-in, or
// entered again during its fade-out, follows the newer call: the page's
// newer fade stops the one it replaces, so a stale fade can neither hide nor
// reset a dialog that is on screen again, nor show one that has gone.
//
// Threads: everything runs on the render thread (the page manager, the
// effects, the soft-key delivery and the input dispatch).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "Source/UI/ISoftKeyBarListener.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Shell/Page.h"

class MxpUIComponentImage;
class MxpUINodeSprite;
class UIComponentText;
class UISoftKeyBarManager;

class DialogPage : public Page, public ISoftKeyBarListener {
 public:
  static constexpr int32_t kStateIdle = 0;
  static constexpr int32_t kStateShown = 1;
  static constexpr int32_t kStateFadingIn = 2;
  static constexpr int32_t kStateFadingOut = 3;

  static constexpr int kDimLayer = 7;
  static constexpr int kContentLayer = 8;
  // The dim layer's alpha when the dialog is fully shown: 0.7.
  static constexpr MxpFixed kDimAlpha = 45875;

  // A fade in when the dialog is entered, a fade out when it is left.
  int GetTransitionType(std::wstring fromId, std::wstring toId) override;
  void OnFadeInStep(int phase, MxpUIEffect* effect) override;
  void OnFadeOutStep(int phase, MxpUIEffect* effect) override;
  // Marked handled in every state but idle, so nothing under the dialog
  // gets the event; while shown the dialog reacts to it first.
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  // Sizes and places the node and the dim layer for the orientation, then
  // the content.
  void OnOrientationChanged(bool landscape) override;
  // Node: a dialog released while on screen leaves no listener behind in
  // the input manager.
  void Release() override;

  int32_t GetState() const { return m_state; }
  MxpUINodeSprite* GetDimLayer() const { return m_dim; }
  bool IsQvga() const { return m_screenSet.IsQvga(); }

 protected:
  // The node: left-top aligned at the page origins, hidden; the screen set
  // follows the screen metrics.
  explicit DialogPage(MxpUIEngine* engine);
  ~DialogPage() override = default;

  // Entering, once the content is ready: fading in, pointer input taken,
  // the fade started, the node active. Entered during its fade-out, the
  // dialog first gives back the soft keys of the use before.
  void BeginShow();
  // Leaving: fading out, pointer input given back, the fade started, the
  // node inactive.
  void BeginHide();

  // A black opaque sprite over the whole node, hidden, added to the node.
  // False (and logged by the caller) when it cannot be made.
  bool CreateDimLayer();
  void ReleaseDimLayer();

  // Pushes a soft-key state: both labels, the dialog as listener of both.
  void PushSoftKeys(const std::wstring& left, const std::wstring& right);
  // Takes off the state PushSoftKeys pushed, when there is one.
  void PopSoftKeys();
  // Gives back all the dialog holds of the soft-key bar: at the end of the
  // fade-out, or when the dialog is entered again before that end.
  virtual void ReleaseSoftKeys() { PopSoftKeys(); }
  bool HasSoftKeys() const { return m_softKeysPushed; }
  // The UI logic's soft-key bar, or null.
  static UISoftKeyBarManager* SoftKeyBar();

  // Lays out for the engine's orientation.
  void LayOut();
  // A press on the dimmed area outside the box.
  bool IsPressOutside(uint32_t type, const MxpPoint* point, MxpUINode* box) const;

  // The dialog's own parts.
  virtual void ScaleContent(MxpFixed scale) = 0;
  virtual void ShowContent(bool visible) = 0;
  // width, height: the node's size.
  virtual void PlaceContent(MxpFixed width, MxpFixed height) = 0;
  // A pointer event while shown; handled is never null.
  virtual void OnShownPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) = 0;

  // A text of width x height pixels, built asynchronously: white in the
  // default face of the font height, on the content layer, with an
  // ellipsis on its last line; not added. Null when it cannot be built.
  static UIComponentText* CreateText(int32_t width, int32_t height, int32_t fontHeight);
  // An image of the stretch template at width x height pixels, its texture
  // loaded at once, on the content layer; not added. Null when it cannot be
  // built.
  static MxpUIComponentImage* CreateFrame(const wchar_t* templateName, int32_t width, int32_t height);
  // Sets or clears the visible flag of each node that is there (not of
  // their children).
  static void SetVisible(std::initializer_list<MxpUINode*> nodes, bool visible);
  // The value of key, or the empty string when it is missing.
  static std::wstring Parameter(const PageParameters& parameters, const wchar_t* key);

  int32_t m_state = kStateIdle;
  ScreenSet m_screenSet;
  MxpUINodeSprite* m_dim = nullptr;

 private:
  void ApplyFadeValue(MxpFixed value);
  // One step of either fade (update, started, finished).
  void FadeStep(int phase, MxpUIEffect* effect, bool fadingIn);
  // The node, the dim layer and the content shown or hidden.
  void SetShown(bool shown);
  void LayOutFor(bool landscape);

  bool m_softKeysPushed = false;
};
