/*
 * Sends one fixed-size control request to a named device, opening and closing the device within
 * the call.
 */
#include "MxpKeyBlock.h"

#include "Platform/Devices/DeviceIo.h"
#include "Source/Runtime/MxpLog.h"

HRESULT MxpKeyBlock::SendDriverIoctl(const wchar_t* driverName, uint32_t controlCode, const void* inputBlock8) {
  if (driverName == nullptr || inputBlock8 == nullptr) return E_INVALIDARG;
  const plat::DeviceHandle device = plat::DeviceIo::Open(driverName);
  if (device == 0) {
    MXP_LOG_ERROR("failed to open keyboard driver\n");
    return E_FAIL;
  }
  uint32_t returned = 0;
  // Exactly 8 bytes are read from inputBlock8, and no output is asked for. A failed close is only
  // logged, so the result stays that of the request.
  const HRESULT hr =
      plat::DeviceIo::IoControl(device, controlCode, inputBlock8, 8, nullptr, 0, &returned) ? S_OK : E_FAIL;
  if (!plat::DeviceIo::Close(device)) MXP_LOG_ERROR("failed to close driver handle\n");
  return hr;
}
