/*
 * Finds the area to redraw by comparing this frame's node records, position by position, with the
 * last frame's. Calls run BeginFrame, then BeginNode and EndNode around each node's words, then
 * EndFrame, which keeps the records for the next comparison. Records share one word vector and are
 * located by offset, since appending may move it.
 */
#include "Source/Engine/MxpUIDamage.h"

#include <algorithm>
#include <cstring>

void MxpUIDamage::Box::Unite(const Box& other) {
  if (other.IsEmpty()) return;
  // Taking minimums with an empty default box would stretch the union to the origin: 10,10,20,20
  // would become 0,0,20,20.
  if (IsEmpty()) {
    *this = other;
    return;
  }
  left = std::min(left, other.left);
  top = std::min(top, other.top);
  right = std::max(right, other.right);
  bottom = std::max(bottom, other.bottom);
}

void MxpUIDamage::BeginFrame() {
  m_current.clear();
  m_words.clear();
}

std::vector<int32_t>& MxpUIDamage::BeginNode(const void* node) {
  m_current.push_back({node, m_words.size(), 0, Box()});
  return m_words;
}

void MxpUIDamage::EndNode(const Box& bounds) {
  if (m_current.empty()) return;
  Entry& entry = m_current.back();
  entry.count = m_words.size() - entry.offset;
  entry.bounds = bounds;
}

bool MxpUIDamage::EndFrame(Box* box) {
  *box = Box();
  const bool whole = m_whole;
  if (!whole) {
    const size_t common = std::min(m_last.size(), m_current.size());
    for (size_t i = 0; i < common; ++i) {
      const Entry& was = m_last[i];
      const Entry& is = m_current[i];
      const bool same = was.node == is.node && was.count == is.count &&
                        (is.count == 0 || std::memcmp(m_lastWords.data() + was.offset, m_words.data() + is.offset,
                                                      is.count * sizeof(int32_t)) == 0);
      if (same) continue;
      box->Unite(was.bounds);
      box->Unite(is.bounds);
    }
    for (size_t i = common; i < m_last.size(); ++i) box->Unite(m_last[i].bounds);
    for (size_t i = common; i < m_current.size(); ++i) box->Unite(m_current[i].bounds);
  }
  m_whole = false;
  // The swap also hands the older buffers back for reuse; BeginFrame empties them.
  m_last.swap(m_current);
  m_lastWords.swap(m_words);
  return whole;
}
