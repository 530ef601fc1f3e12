/*
 * Keeps one error code for each thread and turns the codes it knows into fixed English sentences.
 * The two halves are independent: FormatErrorMessage works from the code passed to it and neither
 * reads nor changes the stored one.
 */
#include "Platform/Core/LastError.h"

#include "Platform/Core/Result.h"

namespace plat {
namespace {
// A thread starts at 0 and sees only its own writes, so no lock is needed, and a code set on one
// thread cannot be read from another.
thread_local uint32_t t_lastError = 0;
}

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

bool FormatErrorMessage(uint32_t code, std::wstring* text) {
  if (text == nullptr) return false;
  const wchar_t* message = nullptr;
  switch (code) {
    case kErrorSuccess: message = L"The operation completed successfully."; break;
    case kErrorFileNotFound: message = L"The system cannot find the file specified."; break;
    case kErrorPathNotFound: message = L"The system cannot find the path specified."; break;
    case kErrorAccessDenied: message = L"Access is denied."; break;
    case kErrorInvalidHandle: message = L"The handle is invalid."; break;
    case kErrorNotEnoughMemory: message = L"Not enough storage is available."; break;
    case kErrorNotSupported: message = L"The request is not supported."; break;
    case kErrorInvalidParameter: message = L"The parameter is incorrect."; break;
    case kErrorAlreadyExists: message = L"Cannot create a file when that file already exists."; break;
    case kErrorInvalidWindowHandle: message = L"Invalid window handle."; break;
    case kErrorCannotFindClass: message = L"Cannot find window class."; break;
    case kErrorClassAlreadyExists: message = L"Class already exists."; break;
    case kErrorClassDoesNotExist: message = L"Class does not exist."; break;
    case kErrorTimeout: message = L"This operation returned because the timeout period expired."; break;
    // Returns before the assignment below, so for an unknown code the caller's string keeps what
    // it held.
    default: return false;
  }
  *text = message;
  return true;
}

}  // namespace plat
