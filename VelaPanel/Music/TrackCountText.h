// The track count as the rows show it: nothing for 0, "%d track" (string
// 60038) for 1, "%d tracks" (60039) for more. The string table's text is
// not used as a format: its first "%d" is replaced by the number, so a
// translated text with other '%' signs cannot misread the arguments.
#pragma once

#include <cstdint>
#include <string>

namespace TrackCountText {

constexpr uint32_t kOneTrackId = 60038;
constexpr uint32_t kTracksId = 60039;

std::wstring Format(int32_t count);
// `pattern` with its first "%d" replaced by `value` (appended when the
// pattern has none).
std::wstring Substitute(const std::wstring& pattern, int32_t value);

}  // namespace TrackCountText
