// An editable text field, single-line or multi-line, with a caret, a
// selection, a maximum length and an optional password character. While it
// has the focus it takes characters, keys and pointer events from the input
// manager, keeps a blinking caret sprite at the insertion point and pushes a
// soft-key state in input mode (which brings up the input panel).
//
// The text is laid out into lines (one line that scrolls sideways in
// single-line mode, word-wrapped lines in multi-line mode). Each visible line
// is drawn into its own row image, the texture of one row sprite; the row
// sprites form a ring, so scrolling by a line redraws only the row that comes
// into view, and an edit re-wraps only the lines it touches. Rows changed by
// input are drawn by the next frame's pass, once for all the events that
// came before it.
//
// Characters arrive as UTF-16 units; a surrogate pair is joined into one
// character, so the text never holds half of one. Positions and lengths
// count characters of the wide text, but the caret and the selection's ends
// only ever stand between user-perceived characters (grapheme clusters: a
// letter with its marks, an emoji with its modifiers and joined emoji, a
// flag): Left, Right, Backspace and Delete take a whole one, and the
// maximum length never cuts one. Lines are ranges of the text; each is
// drawn shaped and in display order (its paragraph's direction from its
// first strong letter), from the row's left edge; the caret stands at its
// position's place in that order, a tap finds the position under it, and a
// selection covers the columns of its characters. Lines are never cut
// inside a cluster.
//
// Threads: all operations run on the UI/render thread (the input manager
// dispatches there); while a page is being built its setters may run on the
// builder's thread. Row textures change under the sprites' draw lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Sync.h"
#include "Platform/Text/TextFont.h"
#include "Source/Components/UIFocusableComponent.h"

class IUIComponentTextInputListener;
class MxpUIEffect;
class MxpUIEffectManager;
class MxpUIInputManager;
class MxpUINodeSprite;
class MxpUIOscillationEffect;
class MxpUITexture;
class UISoftKeyBarManager;

class UIComponentTextInput : public UIFocusableComponent {
 public:
  // One laid-out line: the characters start .. start + length of the text.
  struct Line {
    int32_t start = 0;
    int32_t length = 0;
    bool operator==(const Line&) const = default;
  };

  static constexpr int32_t kCaretWidth = 3;
  // The caret's alpha while it does not blink, and the blink's amplitude.
  static constexpr MxpFixed kCaretAlpha = 52428;  // 0.8
  static constexpr int32_t kBlinkPeriodMs = 1000;
  // The caret blinks this long after the last edit or move, then stays.
  static constexpr uint32_t kBlinkMs = 5000;
  // Row sprites of an input without the focus are drawn at this alpha.
  static constexpr MxpFixed kUnfocusedAlpha = 39321;  // 0.6
  // Pointer events this soon after the focus was gained are ignored: they
  // belong to the tap that gave the focus.
  static constexpr uint32_t kFocusSettleMs = 30;
  // Dragging this far past either end of a single line scrolls it.
  static constexpr int32_t kDragScrollChars = 5;

  // Registers with the input manager for keys, pointer and characters. Any
  // of the managers may be null (no blink, no input, no soft keys).
  UIComponentTextInput(MxpUIEngine* engine, MxpUIEffectManager* effectManager, MxpUIInputManager* inputManager,
                       UISoftKeyBarManager* softKeyBarManager, const std::wstring& text);

  void OnKeyEvent(uint32_t key, uint32_t type, bool* handled) override;
  void OnPointerEvent(uint32_t type, const MxpPoint* point, uint32_t time, bool* handled) override;
  void OnCharEvent(uint16_t character, bool* handled) override;
  void Release() override;
  // Draws the rows that input left to the frame, then collects as a node.
  void CollectDrawList(MxpUINode** heads) override;
  void SetLayer(int layer) override;
  void SetSize(MxpFixed width, MxpFixed height) override;
  void SetAlignment(uint32_t flags) override;

  void SetColor(MxpFixed red, MxpFixed green, MxpFixed blue) override;
  void SetAlpha(MxpFixed alpha) override;
  void Focus() override;
  void Unfocus() override;

  virtual int32_t GetTextLength();
  // Selects the whole text when focused, else puts the caret at 0; the
  // listener is not told.
  virtual void SetText(const std::wstring& text);
  virtual std::wstring GetText();
  // Number of lines x line height, 16.16.
  virtual MxpFixed GetContentHeight();
  // Height in 16.16 pixels (the line height); an empty face is "Tahoma".
  virtual void SetFont(MxpFixed height, const std::wstring& face, bool bold, bool italic, bool underline,
                       bool strikeOut);
  virtual void SetCaretColor(MxpFixed red, MxpFixed green, MxpFixed blue);
  virtual void SetSelectionColor(MxpFixed red, MxpFixed green, MxpFixed blue);
  // 0 or less: no maximum. A longer text is cut to the maximum.
  virtual void SetMaxLength(int32_t length);
  virtual void SetMultiLine(bool on);
  // 0: none; otherwise every character is shown and measured as this one.
  virtual void SetPasswordChar(wchar_t character);
  virtual void SetCaretPosition(int32_t position);
  virtual void GetSelection(int32_t* anchor, int32_t* caret);
  // The selection runs between anchor and caret, in either order. A
  // negative anchor collapses the selection to the present caret; otherwise
  // a negative caret means the end of the text.
  virtual void SetSelection(int32_t anchor, int32_t caret);

  // One listener, not owned; null for none.
  void SetListener(IUIComponentTextInputListener* listener) { m_listener = listener; }
  IUIComponentTextInputListener* GetListener() const { return m_listener; }

  // Inspection for pages and tests.
  const std::vector<Line>& GetLines() const { return m_lines; }
  int32_t GetLineHeight() const { return m_lineHeight; }
  int32_t GetMaxLength() const { return m_maxLength; }
  bool IsMultiLine() const { return m_multiLine; }
  int32_t GetFirstVisibleLine() const { return m_firstVisible; }
  int32_t GetRowCount() const { return static_cast<int32_t>(m_tiles.size()); }
  // The sprite that shows visible row i (0 at the top), or null.
  MxpUINodeSprite* GetRowSprite(int32_t row) const;
  MxpUINodeSprite* GetCaretSprite() const { return m_caret; }
  // Pixels from the line start to the caret.
  int32_t GetCaretX() const { return m_caretX; }
  uint32_t GetTextColor() const { return m_textColor; }
  uint32_t GetSelectionColor() const { return m_selectionColor; }
  // Width in pixels of count characters from start, as shown.
  int32_t TextRunWidth(int32_t start, int32_t count) const;
  // Row images drawn since construction.
  uint32_t GetRowsDrawn() const { return m_rowsDrawn; }

 protected:
  ~UIComponentTextInput() override;

 private:
  struct Tile {
    bool dirty = true;
    MxpUINodeSprite* sprite = nullptr;
    MxpUITexture* texture = nullptr;
  };

  // Measuring and drawing, with the password character applied.
  std::wstring ShownText(int32_t start, int32_t count) const;
  // The direction of the paragraph (the text between line breaks) that
  // holds a position: that of its first strong letter, else left to right.
  plat::TextDirection DirectionAt(int32_t position) const;
  // Characters start .. start + count laid out in their paragraph's
  // direction, as a row draws them.
  plat::ShapedText ShapeRun(int32_t start, int32_t count) const;
  int32_t FitCount(int32_t start, int32_t count, int32_t extent) const;
  int32_t FitLine(int32_t start, int32_t width, bool wrap) const;
  int32_t LineWidth(const Line& line) const { return TextRunWidth(line.start, line.length); }

  // Layout.
  void RewrapAll();
  void RewrapFrom(int32_t position);
  void ShiftLines(int32_t position, int32_t delta);
  int32_t LineOfPosition(int32_t position) const;
  int32_t HitCharacter(const Line& line, int32_t x) const;
  int32_t PositionFromPoint(const MxpPoint* point);
  // Top of the first row, in pixels below the component's top edge.
  int32_t RowsTop() const;
  // Position after the separator (space, CR, LF or CR LF) at position.
  int32_t SkipSeparator(int32_t position) const;
  // Boundaries of user-perceived characters (grapheme clusters): the one
  // before / after a position, and a position itself when it is one, else
  // the one before / after it.
  int32_t ClusterBefore(int32_t position) const;
  int32_t ClusterAfter(int32_t position) const;
  int32_t ClusterFloor(int32_t position) const;
  int32_t ClusterCeiling(int32_t position) const;

  // Scrolling and the caret.
  void ScrollToPosition(int32_t position);
  void ScrollRows(bool up);
  void PlaceRows();
  void UpdateCaretSprite();

  // Rows.
  void SetRowCount(int32_t count);
  MxpUINodeSprite* MakeRowSprite();
  Tile* TileOfRow(int32_t row);
  Tile* TileOfLine(int32_t line);
  void MarkAllRowsDirty();
  void MarkLinesFrom(int32_t line);
  void MarkRowsBetween(int32_t a, int32_t b);
  void RedrawRows();
  void RenderRow(int32_t y, const Line& line, Tile* tile);
  void DropRowTexture(Tile* tile, bool hide);
  MxpFixed RowAlpha() const;

  // Editing.
  bool HasSelection() const { return m_anchor != m_caretPos; }
  // Erases lo..hi (either order); false when there is nothing between them.
  bool DeleteRange(int32_t a, int32_t b);
  bool DeleteSelection() { return DeleteRange(m_anchor, m_caretPos); }
  void Insert(const std::wstring& characters);
  void HandleCharacter(wchar_t character);
  bool MoveCaretVertically(int direction);
  void SelectWordAt(const MxpPoint* point);
  void NotifyTextChanged();

  // The caret's blink.
  void RestartBlink();
  void OnCaretBlink(int event, MxpUIEffect* effect);
  void SetCaretAlpha(MxpFixed alpha);

  MxpUIEffectManager* m_effectManager;
  MxpUIInputManager* m_inputManager;
  UISoftKeyBarManager* m_softKeyBarManager;

  MxpUINodeSprite* m_caret = nullptr;
  MxpUIOscillationEffect* m_blink = nullptr;
  int m_blinkState = 0;
  MxpFixed m_blinkLastValue = kMxpFixedOne;
  uint32_t m_blinkStart = 0;

  MxpFixed m_inputAlpha = kMxpFixedOne;
  std::wstring m_text;
  wchar_t m_passwordChar = 0;
  int32_t m_maxLength = 0;
  bool m_multiLine = false;
  int32_t m_lineHeight = 0;
  plat::FontRequest m_fontRequest;
  std::shared_ptr<plat::TextFont> m_font;

  int32_t m_anchor = 0;
  int32_t m_caretPos = 0;
  int32_t m_caretX = 0;
  int32_t m_caretLine = 0;
  int32_t m_firstVisible = 0;
  int32_t m_ringStart = 0;
  bool m_dragging = false;
  uint32_t m_focusTick = 0;
  // A high surrogate waiting for its low half.
  uint16_t m_pendingHighSurrogate = 0;
  // Whether this input holds a soft-key state it pushed.
  bool m_softKeyStatePushed = false;

  uint32_t m_textColor = 0;
  uint32_t m_selectionColor = 0;
  std::vector<Line> m_lines;
  std::vector<Tile> m_tiles;
  uint32_t m_rowsDrawn = 0;
  // Set by input: the rows it changed are drawn once, by the frame's pass,
  // however many events (a paste is one character event each) came first.
  bool m_rowsWaitForFrame = false;
  IUIComponentTextInputListener* m_listener = nullptr;
  plat::CriticalSection m_spriteLock;
};
