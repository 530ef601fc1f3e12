/*
 * Forwards the GPS device calls to the platform's GPS receiver. A receiver pointer and a handle
 * are set together by a successful Open and cleared together by Close. The pointer doubles as the
 * open flag: while it is null, Close reports success and the two queries answer with the
 * invalid-handle error.
 */
#include "VelaPanel/Car/GPSIntermediateDriver.h"

#include <new>

#include "Platform/Core/Result.h"
#include "Source/Runtime/MxpLog.h"

IGPSDevice* CreateGPSDevice() { return new (std::nothrow) GPSIntermediateDriver(); }

GPSIntermediateDriver::~GPSIntermediateDriver() { Close(); }

bool GPSIntermediateDriver::Open(plat::Event* newLocation, plat::Event* deviceState, const wchar_t* /*deviceName*/,
                                 uint32_t /*flags*/) {
  // There is room for one handle only, so an earlier one is given back before it would be
  // overwritten.
  Close();
  plat::GpsReceiver& receiver = plat::GpsReceiver::Get();
  uint32_t error = 0;
  const plat::GpsHandle handle = receiver.Open(newLocation, deviceState, &error);
  if (handle == 0) {
    MXP_LOG_ERROR("GPSIntermediateDriver::Open(): the GPS receiver could not be opened (%u)\n", error);
    return false;
  }
  // Stored only after success: a failed Open leaves the driver closed.
  m_receiver = &receiver;
  m_handle = handle;
  return true;
}

uint32_t GPSIntermediateDriver::Close() {
  if (m_receiver == nullptr) return plat::kErrorSuccess;
  const uint32_t result = m_receiver->Close(m_handle);
  m_receiver = nullptr;
  m_handle = 0;
  return result;
}

uint32_t GPSIntermediateDriver::GetPosition(plat::GpsPosition* position, uint32_t maximumAgeMs, uint32_t /*flags*/) {
  if (m_receiver == nullptr) return plat::kErrorInvalidHandle;
  return m_receiver->GetPosition(m_handle, position, maximumAgeMs);
}

uint32_t GPSIntermediateDriver::GetDeviceState(plat::GpsDeviceState* state) {
  if (m_receiver == nullptr) return plat::kErrorInvalidHandle;
  return m_receiver->GetDeviceState(m_handle, state);
}
