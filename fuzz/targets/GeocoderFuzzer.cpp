// The reverse geocoder's reply: the input is the body of a 200 reply, read
// by GoogleMapsGeocoder::ParseReply as the address job does; an address it
// finds must survive the drive log's cache record (Serialize, Deserialize).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "Source/Net/HTTPResponse.h"
#include "Source/Runtime/MxpMemory.h"
#include "VelaPanel/Car/GeocoderResult.h"
#include "VelaPanel/Car/GoogleMapsGeocoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HTTPResponse response;
  response.SetStatus(200);
  auto* body = static_cast<char*>(mxp_malloc(size + 1));
  if (size > 0) std::memcpy(body, data, size);
  body[size] = '\0';
  response.SetBody(body, static_cast<uint32_t>(size));

  const RefPtr<GeocoderResult> result = GoogleMapsGeocoder::ParseReply(response);
  if (!result) return 0;
  const std::wstring& address = result->GetAddress();
  if (address.empty() || address.size() > GoogleMapsGeocoder::kMaxAddressLength) __builtin_trap();

  std::stringstream record;
  if (!result->Serialize(record)) __builtin_trap();
  GeocoderResult copy;
  if (!copy.Deserialize(record)) __builtin_trap();
  if (copy.GetAddress() != address) __builtin_trap();
  return 0;
}
