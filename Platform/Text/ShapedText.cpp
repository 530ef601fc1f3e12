/*
 * Answers caret, hit-testing, cutting and highlighting questions about one laid-out line from
 * tables that are already filled in. A lookup goes from a character through m_clusterOf to its
 * entry in m_clusters. That vector is in text order while the left values follow the display, so
 * in mixed-direction text neighbouring entries may lie far apart on screen. Entry k of m_prefix is
 * the width of the clusters before k. The tables are empty in a default-constructed object, so
 * length or emptiness is tested before indexing.
 */
#include "Platform/Text/ShapedText.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace plat {

TextDirection ShapedText::StrongDirection(std::wstring_view text) {
  // Characters between an isolate's start and its end do not count.
  int isolates = 0;
  for (wchar_t c : text) {
    const auto code = static_cast<UChar32>(c);
    // wchar_t may be signed, so both ends of the range are tested.
    if (code < 0 || code > 0x10FFFF) continue;
    switch (u_charDirection(code)) {
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
        ++isolates;
        break;
      case U_POP_DIRECTIONAL_ISOLATE:
        // An unmatched pop must not take the count below 0, or the next isolate would count as
        // closed while it is open.
        if (isolates > 0) --isolates;
        break;
      case U_LEFT_TO_RIGHT:
        if (isolates == 0) return TextDirection::LeftToRight;
        break;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
        if (isolates == 0) return TextDirection::RightToLeft;
        break;
      case U_BLOCK_SEPARATOR:
        // A new paragraph: its own direction.
        return TextDirection::Auto;
      default:
        break;
    }
  }
  return TextDirection::Auto;
}

bool ShapedText::IsBoundary(size_t position) const {
  if (position == 0 || position >= m_length) return true;
  return m_clusters[ClusterOf(position)].start == position;
}

size_t ShapedText::PreviousBoundary(size_t position) const {
  if (position == 0 || m_length == 0) return 0;
  if (position > m_length) return m_length;
  // With a cluster over 2..5, position 5 looks up character 4 and position 3 looks up character 2;
  // both give 2.
  const Cluster& cluster = m_clusters[ClusterOf(position - 1)];
  return cluster.start;
}

size_t ShapedText::NextBoundary(size_t position) const {
  if (position >= m_length) return m_length;
  return m_clusters[ClusterOf(position)].end;
}

int32_t ShapedText::PrefixWidth(size_t count) const {
  if (count >= m_length) return m_width;
  // The cluster that holds character `count` is not part of the prefix.
  return m_prefix[ClusterOf(count)];
}

size_t ShapedText::Fit(int32_t maxWidth) const {
  if (maxWidth < 0 || m_width <= maxWidth) return m_length;
  // The number of whole clusters that fit.
  const auto after = std::upper_bound(m_prefix.begin(), m_prefix.end(), maxWidth);
  // m_prefix starts with 0 and maxWidth is not negative here, so the subtraction cannot wrap. With
  // prefixes 0, 7, 7, 15 and maxWidth 7, after is at index 3 and clusters is 2: a cluster without
  // width goes along with the one before it.
  const size_t clusters = static_cast<size_t>(after - m_prefix.begin()) - 1;
  return clusters == 0 ? 0 : m_clusters[clusters - 1].end;
}

int32_t ShapedText::CaretX(size_t position) const {
  if (m_clusters.empty()) return 0;
  if (position >= m_length) {
    const Cluster& last = m_clusters.back();
    return last.rightToLeft ? last.left : last.left + last.width;
  }
  const Cluster& cluster = m_clusters[ClusterOf(position)];
  // Inside a cluster (a ligature of several letters) in proportion.
  const int64_t into = static_cast<int64_t>(cluster.width) * static_cast<int64_t>(position - cluster.start) /
                       static_cast<int64_t>(cluster.end - cluster.start);
  // With left 10 and width 12 over characters 4..6, position 4 is at 10 in left-to-right text and
  // at 22 in right-to-left text; position 5 is at 16 in both.
  return static_cast<int32_t>(cluster.rightToLeft ? cluster.left + cluster.width - into : cluster.left + into);
}

size_t ShapedText::PositionAt(int32_t x) const {
  if (m_clusters.empty()) return 0;
  const Cluster* leftmost = nullptr;
  const Cluster* rightmost = nullptr;
  for (const Cluster& cluster : m_clusters) {
    if (x >= cluster.left && x < cluster.left + cluster.width) {
      const bool leftHalf = x < cluster.left + cluster.width / 2;
      // In right-to-left text the left half is the trailing side, so start and end swap.
      return leftHalf != cluster.rightToLeft ? cluster.start : cluster.end;
    }
    if (leftmost == nullptr || cluster.left < leftmost->left) leftmost = &cluster;
    if (rightmost == nullptr || cluster.left + cluster.width >= rightmost->left + rightmost->width) {
      rightmost = &cluster;
    }
  }
  // Outside the text (or on a cluster without width): the nearer end.
  if (x < m_width / 2) return leftmost->rightToLeft ? leftmost->end : leftmost->start;
  return rightmost->rightToLeft ? rightmost->start : rightmost->end;
}

std::vector<std::pair<int32_t, int32_t>> ShapedText::Spans(size_t start, size_t end) const {
  std::vector<std::pair<int32_t, int32_t>> spans;
  end = std::min(end, m_length);
  if (start >= end) return spans;
  for (size_t i = ClusterOf(start); i < m_clusters.size() && m_clusters[i].start < end; ++i) {
    const Cluster& cluster = m_clusters[i];
    if (cluster.width > 0) spans.emplace_back(cluster.left, cluster.left + cluster.width);
  }
  // The loop above walks in text order, which may jump about on screen; comparing with only the
  // last merged span needs this sort.
  std::sort(spans.begin(), spans.end());
  // Clusters that touch make one span.
  std::vector<std::pair<int32_t, int32_t>> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && span.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  return merged;
}

}  // namespace plat
