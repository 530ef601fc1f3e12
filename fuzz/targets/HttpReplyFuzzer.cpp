// The HTTP client's reply handling: the input up to its first empty line is
// the reply head, handed over line by line as the transfer does (interim
// replies included); the rest is the body, handed over in chunks of
// changing size. Then the reply is taken as DownloadData takes it: the
// header queries, the redirect target, the response's headers and body and
// its text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "Source/Net/HTTPReplyBody.h"
#include "Source/Net/HTTPReplyHead.h"
#include "Source/Net/HTTPResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  HTTPReplyHead head;
  size_t at = 0;
  while (at < size) {
    const char* newline = static_cast<const char*>(std::memchr(bytes + at, '\n', size - at));
    const size_t end = newline != nullptr ? static_cast<size_t>(newline - bytes) + 1 : size;
    head.AddLine(bytes + at, end - at);
    const size_t lineLength = end - at;
    at = end;
    // The empty line ends the head.
    if (lineLength == 1 || (lineLength == 2 && bytes[end - 2] == '\r')) break;
  }

  HTTPReplyBody body;
  for (size_t chunk = 1; at < size; chunk = chunk % 61 + 1) {
    const size_t n = std::min(chunk, size - at);
    if (!body.Append(bytes + at, n)) __builtin_trap();
    at += n;
  }

  head.ContentLength();
  head.Find("Content-Encoding");
  head.Find("Transfer-Encoding");
  const std::wstring location = head.Find("Location");
  if (!location.empty()) HTTPReplyHead::ResolveLocation(L"http://127.0.0.1:8080/maps/geo?q=1,2", location);

  auto response = std::make_unique<HTTPResponse>();
  head.CopyTo(*response);
  response->SetStatus(200);
  const size_t bodySize = body.Size();
  response->SetBody(body.Release(), static_cast<uint32_t>(bodySize));
  if (response->GetBodySize() != bodySize || response->GetBody()[bodySize] != '\0') __builtin_trap();
  std::wstring text;
  response->GetBodyText(text);
  std::wstring value;
  response->GetHeader(value, L"Content-Type");
  return 0;
}
