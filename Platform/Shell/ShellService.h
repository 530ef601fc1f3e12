// The shell: opening a document, a program or a URL, and composing an
// e-mail for the user. The system's service starts xdg-open, xdg-email or
// the program itself with posix_spawn and an argument vector, never through
// a command shell, and does not wait for it; tests install a recording
// service.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace plat {

struct MailMessage {
  std::wstring to;
  std::wstring subject;
  std::wstring body;
  std::wstring attachment;  // a device path; empty: none
};

class ShellService {
 public:
  virtual ~ShellService() = default;
  // Opens a device path (a program that may be executed runs itself,
  // anything else goes to xdg-open) or an http, https, file or mailto URL.
  // False when it cannot be started.
  virtual bool Open(const std::wstring& target) = 0;
  // Hands a message to the user's mail program.
  virtual bool ComposeMail(const MailMessage& message) = 0;

  // The service in force: the system's unless one was installed.
  static ShellService& Get();
  // Installs a service (not owned); nullptr restores the system's.
  static void Install(ShellService* service);

  // The argument vector Open starts; empty when the target is refused.
  static std::vector<std::string> OpenCommand(const std::wstring& target);
  // The argument vector ComposeMail starts.
  static std::vector<std::string> MailCommand(const MailMessage& message);
  // A plain address (no display name, no second "@", no leading dash).
  static bool IsPlainMailAddress(const std::wstring& address);
};

// Records what it is asked and answers with `result`.
class RecordingShellService : public ShellService {
 public:
  bool Open(const std::wstring& target) override;
  bool ComposeMail(const MailMessage& message) override;
  std::vector<std::wstring> Opened();
  std::vector<MailMessage> Mails();

  bool result = true;

 private:
  std::mutex m_lock;
  std::vector<std::wstring> m_opened;
  std::vector<MailMessage> m_mails;
};

// Installs a shell service for the lifetime of a scope.
class ScopedShellService {
 public:
  explicit ScopedShellService(ShellService* service) { ShellService::Install(service); }
  ~ScopedShellService() { ShellService::Install(nullptr); }
  ScopedShellService(const ScopedShellService&) = delete;
  ScopedShellService& operator=(const ScopedShellService&) = delete;
};

}  // namespace plat
