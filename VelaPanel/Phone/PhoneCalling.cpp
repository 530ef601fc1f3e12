#include "VelaPanel/Phone/PhoneCalling.h"

#include <algorithm>

#include "Platform/Phone/PhoneService.h"
#include "Platform/State/StateNotification.h"
#include "Source/Runtime/MxpLog.h"

bool MakePhoneCall(std::wstring number) {
  // A text without a digit (a withheld caller's empty number) is nothing
  // to dial: the phone is not asked.
  if (std::none_of(number.begin(), number.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
    MXP_LOG_ERROR("No number to call: \"%ls\"\n", number.c_str());
    return false;
  }
  const uint32_t error = plat::PhoneService::Get().MakeCall(number);
  if (error != 0) {
    MXP_LOG_ERROR("Calling %ls failed. Error code 0x%02x\n", number.c_str(), error);
    return false;
  }
  return true;
}

bool IsPhoneRoaming() {
  uint32_t status = 0;
  plat::StateNotification::ReadDword(plat::RegistryRoot::LocalMachine, plat::kPhoneStatePath,
                                     plat::kPhoneStatusValue, &status);
  return (status & plat::kPhoneStatusRoaming) != 0;
}
