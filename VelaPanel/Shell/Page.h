// The base of every screen of the panel: at once the page the page manager
// enters and leaves (IUIPage) and the scene-graph node that holds the page's
// components (UIFocusableComponent). It keeps the page's id, its anchor
// positions for portrait and landscape, the slide and fade transitions (one
// 250 ms value effect each), the transition listener, and a small load state
// for pages that build slow content once.
//
// Transitions replace one another: a slide or fade started while an older
// one still runs stops the older one, so only the newest acts. Leaving a
// page and entering it again within 250 ms leaves it shown (and the other
// way round, hidden) whatever the older transition would have done at its
// end. The listener hears a run of transitions that replace one another as
// one start and one finish. A released page stops its transition.
//
// A slide moves the page relative to its base position: the screen turned
// while it runs, the rest of the slide goes on from the base of the new
// orientation, so that it ends at the base in force when it ends.
//
// IUIPage::Deactivate (leave) and the node's input switch MxpUINode::Deactivate
// share a signature, so a page's override is its leave; page code switches
// its node's input with SetInputActive.
//
// Threads: enter, leave, the per-frame hook and the transition steps run on
// the render thread; a page may be constructed and registered on the page
// loader's thread. The page lock guards the reset of the load state, which
// the content work of a page (on the UI task thread) races with.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Platform/Core/Sync.h"
#include "Source/Components/UIFocusableComponent.h"
#include "Source/UI/IUIPage.h"
#include "VelaPanel/Shell/IPageTransitionEventListener.h"

class MxpUIEffect;

class Page : public IUIPage, public UIFocusableComponent {
 public:
  // Load states.
  static constexpr int32_t kNotLoaded = 0;
  static constexpr int32_t kLoaded = 1;
  static constexpr int32_t kLoading = 2;

  // Transition kinds: slides 0-8, fades 9-12.
  static constexpr int kSlideUpFromBelow = 0;        // shows
  static constexpr int kSlideUpFromBelowLate = 1;    // shows, 250 ms late
  static constexpr int kSlideDownFromAbove = 2;      // shows
  static constexpr int kSlideInFromLeft = 3;         // shows
  static constexpr int kSlideInFromRight = 4;        // shows
  static constexpr int kSlideOutUp = 5;              // hides
  static constexpr int kSlideOutDown = 6;            // hides
  static constexpr int kSlideOutRight = 7;           // hides
  static constexpr int kSlideOutLeft = 8;            // hides
  static constexpr int kFadeIn = 9;
  static constexpr int kFadeOut = 10;
  static constexpr int kFadeInLate = 11;
  static constexpr int kFadeOutLate = 12;

  static constexpr int32_t kTransitionMs = 250;

  explicit Page(MxpUIEngine* engine);

  // Written by the creator right after construction, before the page is
  // registered. The page loader does that on its own thread while a page
  // built earlier may already hear page changes on the render thread and
  // ask for its name, hence the lock.
  void SetPageId(const std::wstring& id) {
    std::lock_guard<std::mutex> lock(m_idLock);
    m_id = id;
  }
  std::wstring GetPageName() const override {
    std::lock_guard<std::mutex> lock(m_idLock);
    return m_id;
  }

  // IUIPage: enter and leave are the subclass's.
  void RemoveFromParent() override;

  virtual void SetLandscapePosition(MxpFixed x, MxpFixed y);
  virtual void SetPortraitPosition(MxpFixed x, MxpFixed y);
  // The position of the engine's orientation.
  MxpFixed BaseX() const;
  MxpFixed BaseY() const;

  // Steps of a slide that ends with the page shown (kinds 0-4) or hidden
  // (the others); phase: 0 update, 1 started, 2 finished.
  virtual void OnShowTransitionStep(int phase, MxpUIEffect* effect);
  virtual void OnHideTransitionStep(int phase, MxpUIEffect* effect);
  // Steps of the fades, empty here: fade kinds 9 and 11, and the others.
  virtual void OnFadeInStep(int phase, MxpUIEffect* effect) {}
  virtual void OnFadeOutStep(int phase, MxpUIEffect* effect) {}

  // Stores the listener (not owned; null clears it). True when a listener
  // replaced another one.
  virtual bool SetTransitionListener(IPageTransitionEventListener* listener);
  virtual IPageTransitionEventListener* GetTransitionListener() { return m_transitionListener; }
  // The kind of transition this page runs going from one page to another.
  virtual int GetTransitionType(std::wstring fromId, std::wstring toId) { return kSlideInFromRight; }
  // Start a slide (0-8; any other kind slides in from the right and hides)
  // or a fade (9-12; any other kind holds its value) of 250 ms, which stops
  // the page's running transition. Nothing happens (and a running one goes
  // on) when no effect can be made.
  virtual void StartSlideTransition(int kind);
  virtual void StartFadeTransition(int kind);
  virtual void OnHideFinished() {}
  virtual void OnShowFinished() {}

  // Load state: Reload from loaded resets and begins again, from not loaded
  // begins, while loading does nothing.
  virtual void Reload();
  // Not loaded, under the page lock, for this page and every child page.
  virtual void ResetLoadState();
  // Loading, for this page and every child page.
  virtual void BeginLoad();
  virtual void SetLoaded() { m_loadState = kLoaded; }
  virtual void ClearLoaded() { m_loadState = kNotLoaded; }
  int32_t GetLoadState() const { return m_loadState.load(); }
  // Counts the resets: work queued for a load carries the count it began
  // under, so that a reset that threw the load away is seen even when a
  // newer load has begun since.
  uint32_t GetLoadSerial() const { return m_loadSerial.load(); }
  // The load begun under `serial` is still under way: loading, and no reset
  // since. Work that hands its result over checks it under the lock its
  // page resets under.
  bool IsLoading(uint32_t serial) const { return serial == m_loadSerial.load() && m_loadState.load() == kLoading; }

  // The node's input switch (the node's Activate/Deactivate).
  void SetInputActive(bool active);

  // Node: stops the page's transition, logs the page id, then releases the
  // children.
  void Release() override;

 protected:
  ~Page() override = default;

  // A new page: hidden, aligned by its top-left corner, at these positions
  // (16.16 pixels) in portrait and landscape.
  void PlaceHidden(MxpFixed portraitX, MxpFixed portraitY, MxpFixed landscapeX, MxpFixed landscapeY);
  // The same at the tab pages' content area (between the top display and
  // the tab bar).
  void PlaceHiddenInTabArea();

  // The tab pages' transition protocol. Entering: the kind from the
  // previous page to this one; leaving: from this page to the new current
  // one; a slide is started unless the kind is a fade (a dialog over the
  // page leaves it standing); the node's input follows.
  void EnterWithTransition();
  void LeaveWithTransition();
  static bool IsFadeKind(int kind) { return kind >= kFadeIn && kind <= kFadeOutLate; }
  static bool IsVerticalSlide(int kind);
  // How far a slide's value stands from the base position it was made from,
  // along the slide's axis: the page's distance from its base, whatever
  // orientation is in force now.
  MxpFixed SlideDistance(MxpUIEffect* effect) const;

  // The listener's start and finish of a run of transitions: a start while
  // one is told already, or a finish without a start, is not passed on.
  void TellTransitionStarted();
  void TellTransitionFinished();

  MxpFixed m_portraitX = 0;
  MxpFixed m_portraitY = 0;
  MxpFixed m_landscapeX = 0;
  MxpFixed m_landscapeY = 0;

 private:
  class TransitionStep;

  // False (the running transition goes on) when no effect can be made.
  bool StartValueEffect(void (Page::*step)(int, MxpUIEffect*), int kind, int32_t from, int32_t to,
                        int32_t delay, int easing);
  void StopTransition();
  void RunProtocolTransition(bool entering);
  void MoveForStep(MxpUIEffect* effect);

  mutable std::mutex m_idLock;
  std::wstring m_id;
  IPageTransitionEventListener* m_transitionListener = nullptr;
  // The running transition (render thread): set when it is made, cleared at
  // its finished step or when it is stopped.
  MxpUIEffect* m_transition = nullptr;
  bool m_transitionTold = false;
  // The base position the running slide's values were made from.
  MxpFixed m_slideBaseX = 0;
  MxpFixed m_slideBaseY = 0;
  std::atomic<int32_t> m_loadState{kNotLoaded};
  std::atomic<uint32_t> m_loadSerial{0};
  plat::CriticalSection m_pageLock;
};
