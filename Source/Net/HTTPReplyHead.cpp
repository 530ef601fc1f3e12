/*
 * Keeps the header text of the latest reply in one string and answers lookups by rescanning it.
 * AddLine watches for status lines and for the blank line that completes a reply; Find and CopyTo
 * split the stored block into lines on demand, so both see whatever has arrived so far.
 * ResolveLocation works on its arguments alone, letting libcurl combine a relative redirect target
 * with its base.
 */
#include "Source/Net/HTTPReplyHead.h"

#include <curl/curl.h>

#include <cstring>

#include "Platform/Core/TextCodec.h"
#include "Source/Net/HTTPResponse.h"
#include "Source/Runtime/NumberFormatException.h"
#include "Source/Util/MxpStringUtils.h"

void HTTPReplyHead::AddLine(const char* data, size_t size) {
  if (size >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    // "HTTP/1.1 100 Continue": the code follows the first blank.
    m_block.clear();
    const char* space = static_cast<const char*>(std::memchr(data, ' ', size));
    // Only the first digit of the code matters: 100 marks the reply interim, 200 does not. The
    // bounds check keeps a line that ends right after the blank from being read past.
    m_interim = space != nullptr && space + 1 < data + size && space[1] == '1';
    m_hasStatus = true;
    m_complete = false;
  } else if (m_hasStatus && ((size == 2 && data[0] == '\r' && data[1] == '\n') || (size == 1 && data[0] == '\n'))) {
    // For a 100 followed by a 200, the first blank line leaves this false and the second sets it
    // true.
    m_complete = !m_interim;
  }
  m_block.append(data, size);
}

void HTTPReplyHead::Clear() {
  m_block.clear();
  m_hasStatus = false;
  m_interim = false;
  m_complete = false;
}

std::wstring HTTPReplyHead::Find(const char* name) const {
  size_t start = m_block.find('\n');  // past the status line
  while (start != std::string::npos && start < m_block.size()) {
    ++start;
    size_t end = m_block.find('\n', start);
    std::string line = m_block.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // When no line feed is left, end is npos, which stops the loop after this last line.
    start = end;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    if (colon != std::string::npos && EqualsNoCaseAscii(TrimBlanks(line.substr(0, colon)), name)) {
      return plat::Utf8ToWide(TrimBlanks(line.substr(colon + 1)));
    }
  }
  return std::wstring();
}

int32_t HTTPReplyHead::ContentLength() const {
  const std::wstring text = Find("Content-Length");
  if (text.empty()) return -1;
  try {
    return MxpStringUtils::ParseInt(text);
  } catch (const NumberFormatException&) {
    return -1;
  }
}

void HTTPReplyHead::CopyTo(HTTPResponse& response) const {
  size_t start = 0;
  while (start < m_block.size()) {
    size_t end = m_block.find('\n', start);
    if (end == std::string::npos) end = m_block.size();
    std::string line = m_block.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t colon = line.find(':');
    // The status line and the closing blank line normally hold no colon, so this drops them.
    if (colon == std::string::npos) continue;
    response.AddHeader(plat::Utf8ToWide(TrimBlanks(line.substr(0, colon))),
                       plat::Utf8ToWide(TrimBlanks(line.substr(colon + 1))));
  }
}

namespace {

// A location is absolute when it begins with a scheme: letters, digits,
// "+", "-" and "." before its first ":". A "://" later on (in a query)
// does not make it one.
bool BeginsWithScheme(const std::wstring& location) {
  const size_t colon = location.find(L':');
  if (colon == 0 || colon == std::wstring::npos) return false;
  for (size_t i = 0; i < colon; ++i) {
    const wchar_t c = location[i];
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'+' ||
          c == L'-' || c == L'.')) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::wstring HTTPReplyHead::ResolveLocation(const std::wstring& base, const std::wstring& location) {
  if (BeginsWithScheme(location)) return location;
  CURLU* url = curl_url();
  if (url == nullptr) return location;
  std::wstring resolved = location;
  char* text = nullptr;
  if (curl_url_set(url, CURLUPART_URL, plat::WideToUtf8(base).c_str(), 0) == CURLUE_OK &&
      curl_url_set(url, CURLUPART_URL, plat::WideToUtf8(location).c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    resolved = plat::Utf8ToWide(text, std::strlen(text));
  }
  // text is still null if a step failed, which curl_free accepts.
  curl_free(text);
  curl_url_cleanup(url);
  return resolved;
}

bool HTTPReplyHead::EqualsNoCaseAscii(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string HTTPReplyHead::TrimBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}
