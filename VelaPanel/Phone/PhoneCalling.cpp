#include "VelaPanel/Phone/PhoneCalling.h"

#include "Platform/Phone/PhoneService.h"
#include "Platform/State/StateNotification.h"

bool MakePhoneCall(std::wstring number) { return plat::PhoneService::Get().MakeCall(number) == 0; }

bool IsPhoneRoaming() {
  uint32_t status = 0;
  plat::StateNotification::ReadDword(plat::RegistryRoot::LocalMachine, plat::kPhoneStatePath,
                                     plat::kPhoneStatusValue, &status);
  return (status & plat::kPhoneStatusRoaming) != 0;
}
