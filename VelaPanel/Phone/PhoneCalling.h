// Placing calls and asking for roaming.
#pragma once

#include <string>

// Dials the number as given (no cleaning of spaces, dashes or brackets);
// true when the phone started dialling. A text without any digit is not
// dialled; it and a failing phone are logged.
bool MakePhoneCall(std::wstring number);

// True when the phone-state word has the roaming bit; a state that cannot
// be read counts as not roaming.
bool IsPhoneRoaming();
