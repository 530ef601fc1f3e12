// One telephone number on the contact page: an icon and a label for the
// kind of number, the number itself, and a tap that dials it at once.
//
// Threads: render thread (the contact page builds it when entered).
#pragma once

#include <cstdint>
#include <string>

#include "VelaPanel/Layout/ScreenSet.h"
#include "VelaPanel/Lists/ListItemWithClickFeedback.h"

class MxpUIComponentImage;
class MxpUIInputManager;
class UIComponentText;

class NumberListItem : public ListItemWithClickFeedback {
 public:
  // Kinds of number.
  static constexpr int kMobile = 0;
  static constexpr int kHome = 1;
  static constexpr int kHome2 = 2;
  static constexpr int kWork = 3;
  static constexpr int kWork2 = 4;

  static constexpr uint32_t kKindColor = 0x6AA599;
  static constexpr uint32_t kNumberColor = 0xFFFFFF;
  static constexpr int kLayer = 2;

  // Pixel values of one screen kind.
  struct Layout {
    int32_t portraitWidth, landscapeWidth, height;
    int32_t iconX, iconY, iconSize;  // icon centre
    int32_t textX, textMargin;
    int32_t kindY, kindFont, numberY, numberFont;
  };
  static const Layout& WvgaLayout();
  static const Layout& QvgaLayout();

  // The icon and label of a kind ("Home 2" for kHome2); a kind outside
  // 0-4 is shown as a mobile number.
  static const wchar_t* IconName(int kind);
  static std::wstring KindLabel(int kind);

  // input: where pointer events come from once joined (null: none).
  NumberListItem(MxpUIEngine* engine, const std::wstring& number, int kind, MxpUIInputManager* input);

  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  void OnOrientationChanged(bool landscape) override;
  // Passed on to the icon and the two labels.
  void SetAlpha(MxpFixed alpha) override;
  // Dials the number.
  void OnClickFeedbackFinished() override;
  void Release() override;

  int GetKind() const { return m_kind; }
  bool IsPressed() const { return m_pressed; }
  MxpUIComponentImage* GetIcon() const { return m_icon; }
  UIComponentText* GetKindLabel() const { return m_kindLabel; }
  UIComponentText* GetNumberLabel() const { return m_numberLabel; }

 protected:
  ~NumberListItem() override;

 private:
  bool Build(const std::wstring& number);
  UIComponentText* AddText(int32_t y, int32_t font, uint32_t color, const std::wstring& content);

  int m_kind;
  ScreenSet m_screenSet;
  const Layout* m_layout;
  MxpUIComponentImage* m_icon = nullptr;
  UIComponentText* m_kindLabel = nullptr;
  UIComponentText* m_numberLabel = nullptr;
  bool m_pressed = false;
};
