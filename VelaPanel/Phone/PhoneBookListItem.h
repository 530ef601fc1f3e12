// One contact in the dialer's results: a call icon, the contact's name, one
// of its numbers, and the part of that number the entered digits matched
// drawn over it in a highlight colour. A tap is reported as a click (the
// page dials), a long press as a long press (the page opens the contact).
// The row makes its texts only after it has been on screen for 250 ms and
// drops them when it is scrolled away, so a long result list stays cheap.
//
// Threads: built and filled on the contacts worker (the page's result
// walk); the per-frame pass and input run on the render thread once the
// page has put the row into its list.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Sync.h"
#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Phone/PressableListItem.h"

class MxpUIComponentImage;
class UIComponentText;

class PhoneBookListItem : public PressableListItem {
 public:
  static constexpr uint32_t kLoadDelayMs = 250;
  static constexpr uint32_t kNameColor = 0xFFFFFF;
  static constexpr uint32_t kNumberColor = 0x62B3A4;
  static constexpr uint32_t kHighlightColor = 0xB2DEA9;
  static constexpr int kLayer = 2;

  // Load states.
  static constexpr int kIdle = 0;
  static constexpr int kPending = 1;
  static constexpr int kLoaded = 2;

  // Pixel values of one screen kind.
  struct Layout {
    int32_t portraitWidth, landscapeWidth, height;
    int32_t iconX, iconY, iconSize;  // icon centre
    int32_t textX, textMargin;
    int32_t nameY, nameFont, numberY, numberFont;
    // The row's width to the list's right end, which its texts take while
    // no list arrows (nor the "more" key) stand beside the row.
    int32_t portraitListWidth, landscapeListWidth;
  };
  static const Layout& WvgaLayout();
  static const Layout& QvgaLayout();

  // How many leading characters of `number` the entered text matches: each
  // entered character is looked for after the one found before; the length
  // runs to just after the last one found (0 when the first is not found).
  static size_t MatchedPrefixLength(const std::wstring& number, const std::wstring& entered);

  // input: where pointer events come from (null: none); indicator: the
  // long-press ring (not owned; may be null).
  PhoneBookListItem(MxpUIEngine* engine, MxpUIInputManager* input, LongpressIndicator* indicator);

  // Builds the parts when missing, keeps the texts, clears the highlight.
  // oidText: the contact's object id as signed decimal text.
  virtual void SetContent(const std::wstring& name, const std::wstring& number, const std::wstring& oidText);
  // Highlights the part of the number the entered text matches.
  virtual void SetMatchedPrefix(const std::wstring& entered);
  // The texts the row shows (kept while they are not on screen).
  virtual std::wstring GetName();
  virtual std::wstring GetNumber();
  std::wstring GetOidText();
  std::wstring GetHighlight();

  // The per-frame pass: texts in after 250 ms on screen, out when hidden.
  void CollectDrawList(MxpUINode** heads) override;
  void Release() override;
  void OnOrientationChanged(bool landscape) override;
  // Passed on to the parts.
  void SetAlpha(MxpFixed alpha) override;

  int GetLoadState() const { return m_loadState; }
  MxpUIComponentImage* GetIcon() const { return m_icon; }
  UIComponentText* GetNameLabel() const { return m_nameLabel; }
  UIComponentText* GetNumberLabel() const { return m_numberLabel; }
  UIComponentText* GetHighlightLabel() const { return m_highlightLabel; }

 protected:
  ~PhoneBookListItem() override = default;

  // Builds the icon, the three labels and the click overlay.
  bool LoadContent();

 private:
  UIComponentText* AddText(int32_t y, int32_t font, uint32_t color, int layer);
  void ShowTexts();
  void ApplyHighlight();
  // The texts' width for the orientation and the list's arrows.
  int32_t TextWidth() const;
  void SizeTexts();

  ScreenSet m_screenSet;
  const Layout* m_layout;
  MxpUIComponentImage* m_icon = nullptr;
  UIComponentText* m_nameLabel = nullptr;
  UIComponentText* m_numberLabel = nullptr;
  UIComponentText* m_highlightLabel = nullptr;

  // The texts, written on the worker before the row is shown and read on
  // the render thread.
  plat::CriticalSection m_textLock;
  std::wstring m_name;
  std::wstring m_number;
  std::wstring m_oidText;
  std::wstring m_highlight;

  bool m_landscape = false;
  bool m_besideArrows = true;
  int m_loadState = kIdle;
  uint32_t m_visibleTime = 0;
  uint32_t m_lastTick = 0;
};
