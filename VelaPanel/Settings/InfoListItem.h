// A list row that only shows a centred message (for example "No calls")
// when a list is empty. The message wraps onto at most five lines within
// the row's width less a side margin of the orientation.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Source/Components/MxpUIComponent.h"

class UIComponentText;

class InfoListItem : public MxpUIComponent {
 public:
  static constexpr uint32_t kTextColor = 0x66B0A1;

  // The row's area in each orientation (16.16).
  InfoListItem(MxpUIEngine* engine, MxpFixed portraitWidth, MxpFixed portraitHeight, MxpFixed landscapeWidth,
               MxpFixed landscapeHeight);

  // The label's text, laid out again and centred.
  virtual void SetText(const std::wstring& text);
  // 16.16 pixels; the default face, regular.
  virtual void SetFontSize(MxpFixed height);
  // The label's layer only.
  void SetLayer(int layer) override;
  // Centres the label in the orientation's area, then tells the children.
  void OnOrientationChanged(bool landscape) override;

  UIComponentText* GetLabel() const { return m_label; }
  MxpFixed GetPortraitMargin() const { return m_portraitMargin; }
  MxpFixed GetLandscapeMargin() const { return m_landscapeMargin; }

 protected:
  ~InfoListItem() override = default;

 private:
  bool CreateLabel();
  bool IsLandscapeScreen() const;

  MxpFixed m_portraitWidth;
  MxpFixed m_portraitHeight;
  MxpFixed m_landscapeWidth;
  MxpFixed m_landscapeHeight;
  UIComponentText* m_label = nullptr;
  MxpFixed m_portraitMargin = MxpIntToFixed(70);
  MxpFixed m_landscapeMargin = MxpIntToFixed(100);
  MxpFixed m_fontHeight = MxpIntToFixed(32);
};
