/*
 * Turns a target to open, or a mail message, into an argument vector and starts it as a separate
 * process, so no shell command line is built from the text here. ShellService::Get returns the
 * installed service, or a static spawning one when none is installed. The spawning one gets its
 * command from OpenCommand or MailCommand and passes it to Spawn; an empty vector means that
 * nothing is started. The recording one starts nothing and keeps a locked list of the requests
 * instead.
 */
#include "Platform/Shell/ShellService.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "Platform/Core/Paths.h"
#include "Platform/Core/PlatformLog.h"
#include "Platform/Core/TextCodec.h"

// POSIX leaves this declaration to the program; Spawn passes it on so that the child gets this
// process's environment.
extern char** environ;

namespace plat {

namespace {

std::atomic<ShellService*> g_installed{nullptr};

bool IsAsciiAlpha(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
wchar_t LowerAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool HasControl(const std::wstring& text) {
  for (wchar_t c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The scheme of a URL ("http"), lower case; empty when the text does not
// begin with one. A single letter before the colon is a drive, not a scheme.
std::wstring SchemeOf(const std::wstring& text) {
  size_t i = 0;
  if (text.empty() || !IsAsciiAlpha(text[0])) return {};
  while (i < text.size() &&
         (IsAsciiAlpha(text[i]) || IsAsciiDigit(text[i]) || text[i] == L'+' || text[i] == L'.' || text[i] == L'-')) {
    ++i;
  }
  if (i < 2 || i >= text.size() || text[i] != L':') return {};
  std::wstring scheme;
  for (size_t k = 0; k < i; ++k) scheme += LowerAscii(text[k]);
  return scheme;
}

// A path such as "-x.txt" would be read as an option by the program that receives it; "./-x.txt"
// names the same file.
std::string NoDash(std::string path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

// The body with "\r\n" line ends made "", as a mail program expects.
std::wstring UnixLines(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the '\r' of a pair is dropped, its '\n' being added on the next round; a lone '\r'
    // stays.
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    out += text[i];
  }
  return out;
}

// For the log only: a newline is shown as \n so that one command stays on one line.
std::string Describe(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) {
    if (!text.empty()) text += ' ';
    text += '\'';
    for (char c : arg) text += c == '\n' ? std::string("\\n") : std::string(1, c);
    text += '\'';
  }
  return text;
}

// Starts the program with the argument vector, without waiting; a detached
// thread collects the child's exit so that it leaves no zombie.
bool Spawn(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The cast only meets posix_spawnp's signature. The pointers refer to the strings in `args`,
  // which must stay unchanged until the call is over.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The program starts with SIGPIPE at its default action and no signal
  // blocked, whatever this process ignores (the host ignores SIGPIPE) or the
  // calling thread blocks: both would otherwise carry over into it.
  posix_spawnattr_t attributes;
  posix_spawnattr_t* attr = nullptr;
  // If this fails, attr stays null and the program is still started, with the signal state it
  // inherits.
  if (posix_spawnattr_init(&attributes) == 0) {
    attr = &attributes;
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(attr, &defaults);
    posix_spawnattr_setsigmask(attr, &none);
    // The two calls above only store their sets; without these flags the spawn would ignore them.
    posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  pid_t pid = 0;
  // The error comes back as the result, not through errno. A name without a slash is looked up in
  // PATH.
  const int error = posix_spawnp(&pid, argv[0], nullptr, attr, argv.data(), environ);
  if (attr != nullptr) posix_spawnattr_destroy(attr);
  if (error != 0) {
    PlatformLog("shell: could not start %s: %s", Describe(args).c_str(), std::strerror(error));
    return false;
  }
  PlatformLog("shell: started %s (pid %d)", Describe(args).c_str(), static_cast<int>(pid));
  try {
    // pid is captured by value because the thread outlives this function. A wait interrupted by a
    // signal is repeated.
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // The child is running already, so the result is still true.
    PlatformLog("shell: no thread to collect pid %d", static_cast<int>(pid));
  }
  return true;
}

class SpawningShellService : public ShellService {
 public:
  bool Open(const std::wstring& target) override {
    const std::vector<std::string> command = OpenCommand(target);
    if (command.empty()) {
      PlatformLog("shell: refused to open '%s'", WideToUtf8(target).c_str());
      return false;
    }
    return Spawn(command);
  }
  bool ComposeMail(const MailMessage& message) override {
    const std::vector<std::string> command = MailCommand(message);
    // True means that the program was started, not that a mail was composed or sent.
    return !command.empty() && Spawn(command);
  }
};

SpawningShellService& OwnService() {
  static SpawningShellService service;
  return service;
}

}  // namespace

ShellService& ShellService::Get() {
  ShellService* installed = g_installed.load();
  return installed != nullptr ? *installed : OwnService();
}

// The service is not owned and must outlive its use through Get. Null brings back the built-in
// one.
void ShellService::Install(ShellService* service) { g_installed.store(service); }

std::vector<std::string> ShellService::OpenCommand(const std::wstring& target) {
  if (target.empty() || HasControl(target)) return {};
  const std::wstring scheme = SchemeOf(target);
  if (!scheme.empty()) {
    if (scheme != L"http" && scheme != L"https" && scheme != L"file" && scheme != L"mailto") return {};
    return {"xdg-open", WideToUtf8(target)};
  }
  const std::string path = NoDash(ToNativePath(target));
  struct stat info {};
  // Folders usually carry the execute bit too, so the regular-file test is what sends them on to
  // xdg-open, as happens to documents and paths that do not exist.
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0) {
    // A program: "./" keeps posix_spawnp from searching PATH for a bare name.
    return {path.find('/') == std::string::npos ? "./" + path : path};
  }
  return {"xdg-open", path};
}

bool ShellService::IsPlainMailAddress(const std::wstring& address) {
  const size_t at = address.find(L'@');
  if (at == std::wstring::npos || at == 0 || at + 1 >= address.size() || address[0] == L'-' ||
      address.find(L'@', at + 1) != std::wstring::npos) {
    return false;
  }
  for (size_t i = 0; i < address.size(); ++i) {
    const wchar_t c = address[i];
    if (IsAsciiAlpha(c) || IsAsciiDigit(c) || c == L'.' || c == L'-' || c == L'@') continue;
    if (i < at && (c == L'_' || c == L'+')) continue;
    return false;
  }
  return address[at + 1] != L'.' && address.back() != L'.';
}

// Each option and its value are separate elements, so spaces and quotes in the text need no
// escaping. Empty fields are left out, and the recipient comes last.
std::vector<std::string> ShellService::MailCommand(const MailMessage& message) {
  std::vector<std::string> command = {"xdg-email", "--utf8"};
  if (!message.subject.empty()) {
    command.push_back("--subject");
    command.push_back(WideToUtf8(message.subject));
  }
  if (!message.body.empty()) {
    command.push_back("--body");
    command.push_back(WideToUtf8(UnixLines(message.body)));
  }
  if (!message.attachment.empty()) {
    command.push_back("--attach");
    command.push_back(NoDash(ToNativePath(message.attachment)));
  }
  if (!message.to.empty()) {
    if (!IsPlainMailAddress(message.to)) {
      // The user picks the recipient in the mail program instead.
      PlatformLog("shell: '%s' is not a plain e-mail address; left out", WideToUtf8(message.to).c_str());
    } else {
      command.push_back(WideToUtf8(message.to));
    }
  }
  return command;
}

// Records the target before returning the preset `result`, so a request is listed even when it is
// made to fail.
bool RecordingShellService::Open(const std::wstring& target) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_opened.push_back(target);
  return result;
}

bool RecordingShellService::ComposeMail(const MailMessage& message) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_mails.push_back(message);
  return result;
}

// Returns a copy made under the lock, so the caller can go through it while other threads add
// more.
std::vector<std::wstring> RecordingShellService::Opened() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_opened;
}

std::vector<MailMessage> RecordingShellService::Mails() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_mails;
}

}  // namespace plat
