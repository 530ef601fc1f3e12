// What part of the picture a frame has to draw again. Each frame the engine
// describes every node of its draw lists, in drawing order: a record of
// everything the node's drawing depends on (matrix, geometry, colours,
// texture coordinates, which uploaded textures) and the view box it may
// touch. Compared with the last frame's descriptions, a node that changed,
// moved in the order, appeared or went away damages its old and its new
// box; the frame redraws only the union of those boxes, over what the
// surface kept of the last frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class MxpUIDamage {
 public:
  // View units (the engine's view coordinates, y down); right and bottom
  // are exclusive.
  struct Box {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool IsEmpty() const { return right <= left || bottom <= top; }
    void Unite(const Box& other);
  };

  // The next frame is drawn whole (the surface is new, or lost its pixels).
  void RedrawAll() { m_whole = true; }
  void BeginFrame();
  // Starts the description of a node: the words it appends to the returned
  // vector are its record, ended by EndNode with its box.
  std::vector<int32_t>& BeginNode(const void* node);
  void EndNode(const Box& bounds);
  // Ends the frame's descriptions. Returns true when the frame is drawn
  // whole; otherwise *box is what changed (empty when nothing did). Either
  // way the descriptions become the last frame's.
  bool EndFrame(Box* box);

 private:
  struct Entry {
    const void* node;
    size_t offset;
    size_t count;
    Box bounds;
  };

  std::vector<Entry> m_last;
  std::vector<int32_t> m_lastWords;
  std::vector<Entry> m_current;
  std::vector<int32_t> m_words;
  bool m_whole = true;
};
