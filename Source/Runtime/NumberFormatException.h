// Thrown by the number parser when a text is not a number; the system's only
// exception type.
#pragma once

#include <string>

class IException {
 public:
  virtual std::wstring GetMessage() const = 0;
  virtual ~IException() = default;
};

class NumberFormatException : public IException {
 public:
  explicit NumberFormatException(std::wstring message) : m_message(std::move(message)) {}
  std::wstring GetMessage() const override { return m_message; }

 private:
  std::wstring m_message;
};
