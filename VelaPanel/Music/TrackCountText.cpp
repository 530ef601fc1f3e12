/*
 * Picks a singular or plural pattern for a positive count and splices the number in as plain text.
 */
#include "VelaPanel/Music/TrackCountText.h"

#include "Source/Strings/MxpStringTable.h"

namespace TrackCountText {

std::wstring Substitute(const std::wstring& pattern, int32_t value) {
  const std::wstring number = std::to_wstring(value);
  const size_t at = pattern.find(L"%d");
  if (at == std::wstring::npos) return pattern.empty() ? number : pattern + L" " + number;
  // Skips the two characters of "%d": 5 in "%d tracks" gives "5 tracks".
  return pattern.substr(0, at) + number + pattern.substr(at + 2);
}

std::wstring Format(int32_t count) {
  if (count <= 0) return std::wstring();
  std::wstring pattern;
  MxpStringTable* strings = MxpStringTable::GetInstance();
  if (strings != nullptr) strings->GetString(pattern, count == 1 ? kOneTrackId : kTracksId);
  // Covers a null string table as well as an empty text.
  if (pattern.empty()) pattern = count == 1 ? L"%d track" : L"%d tracks";
  return Substitute(pattern, count);
}

}  // namespace TrackCountText
