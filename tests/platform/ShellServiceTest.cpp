/*
 * Checks how ShellService turns targets and mails into argument lists, and how programs then
 * start. The first two tests compare the vectors that OpenCommand and MailCommand return; the next
 * two run small shell scripts through Get().Open and learn the outcome from files the scripts
 * write into a TempDir. The last test puts a recorder behind Get() and reads back what it was
 * handed.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Core/TextCodec.h"
#include "Platform/Shell/ShellService.h"
#include "support/TestSupport.h"

using namespace plat;
using Args = std::vector<std::string>;

TEST(ShellService, OpenHandsUrlsAndDocumentsToXdgOpenAndStartsPrograms) {
  EXPECT_EQ(ShellService::OpenCommand(L"http://127.0.0.1:8080/staticmap?size=1x1&path=a|b"),
            (Args{"xdg-open", "http://127.0.0.1:8080/staticmap?size=1x1&path=a|b"}));
  // The scheme matches in capitals too, and the URL is passed on with its spelling unchanged.
  EXPECT_EQ(ShellService::OpenCommand(L"HTTPS://example.org/"), (Args{"xdg-open", "HTTPS://example.org/"}));
  // Refused: other schemes, control characters, nothing.
  for (const wchar_t* target : {L"javascript:alert(1)", L"smb://host/share", L"http://a\nb", L""}) {
    EXPECT_TRUE(ShellService::OpenCommand(target).empty()) << WideToUtf8(target);
  }

  testsupport::TempDir dir;
  const std::string document = dir.File("route.png");
  std::ofstream(document) << "x";
  EXPECT_EQ(ShellService::OpenCommand(Utf8ToWide(document)), (Args{"xdg-open", document}));
  const std::string program = dir.File("navigator");
  std::ofstream(program) << "#!/bin/sh\n";
  // The mode 0755 makes this file executable, unlike route.png above; the expected command is then
  // the path itself, without xdg-open.
  chmod(program.c_str(), 0755);
  EXPECT_EQ(ShellService::OpenCommand(Utf8ToWide(program)), (Args{program}));
  // A name that would read as an option stays a path.
  EXPECT_EQ(ShellService::OpenCommand(L"-h"), (Args{"xdg-open", "./-h"}));
}

TEST(ShellService, MailIsOneArgumentPerFieldAndKeepsOnlyPlainAddresses) {
  MailMessage mail;
  mail.to = L"driver@example.org";
  mail.subject = L"Trip; rm -rf ~";
  // The body's CR LF pairs come out as plain LF, and the attachment's backslashes come out as
  // slashes.
  mail.body = L"Departure:\r\nMain St 1\r\n";
  mail.attachment = L"\\logs\\1700000000\\map.png";
  EXPECT_EQ(ShellService::MailCommand(mail),
            (Args{"xdg-email", "--utf8", "--subject", "Trip; rm -rf ~", "--body", "Departure:\nMain St 1\n", "--attach",
                  "/logs/1700000000/map.png", "driver@example.org"}));

  for (const wchar_t* address : {L"--help", L"a@b?attach=/etc/passwd", L"two@a.org,b@c.org", L"no-at-sign", L"a@b@c",
                                 L"x@.org", L"a b@c.org"}) {
    EXPECT_FALSE(ShellService::IsPlainMailAddress(address)) << WideToUtf8(address);
    MailMessage other;
    other.to = address;
    // A refused address is dropped while the command itself remains; the empty subject, body and
    // attachment add no options either.
    EXPECT_EQ(ShellService::MailCommand(other), (Args{"xdg-email", "--utf8"})) << WideToUtf8(address);
  }
  EXPECT_TRUE(ShellService::IsPlainMailAddress(L"first.last+car@mail-host.example.org"));
}

TEST(ShellService, TheOwnBackendStartsTheProgramWithoutWaiting) {
  testsupport::TempDir dir;
  const std::string marker = dir.File("ran");
  const std::string program = dir.File("tool");
  std::ofstream(program) << "#!/bin/sh\necho started > '" << marker << "'\n";
  chmod(program.c_str(), 0755);
  EXPECT_TRUE(ShellService::Get().Open(Utf8ToWide(program)));
  // Open may return before the script has run, so the marker file has to be polled for.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::exists(marker); }));
}

// The host ignores SIGPIPE and threads that write to sockets block it; a
// program started from there gets neither: a pipeline in it ends as usual.
TEST(ShellService, ProgramsStartWithSigpipeAtItsDefault) {
  testsupport::TempDir dir;
  const std::string status = dir.File("status");
  const std::string done = dir.File("done");
  const std::string program = dir.File("tool");
  // The script touches the second file after grep has ended, so once it exists the status file is
  // complete.
  std::ofstream(program) << "#!/bin/sh\ngrep -E '^Sig(Ign|Blk):' /proc/self/status > '" << status << "'\ntouch '"
                         << done << "'\n";
  chmod(program.c_str(), 0755);
  struct sigaction ignore{}, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  sigset_t pipe, oldMask;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // Ignored signals and the blocked mask both survive exec, so a child would inherit these two
  // settings unless they are reset for it.
  pthread_sigmask(SIG_BLOCK, &pipe, &oldMask);
  const bool started = ShellService::Get().Open(Utf8ToWide(program));
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &old, nullptr);
  // Asserted after the mask and handler are restored, since a failed ASSERT returns at once and
  // would leave them changed for later tests.
  ASSERT_TRUE(started);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return std::filesystem::exists(done); }));
  std::ifstream in(status);
  std::string line;
  int lines = 0;
  // Signal n is bit n - 1 of the masks in /proc: SIGPIPE is 13 on Linux, which gives 0x1000.
  const unsigned long long bit = 1ull << (SIGPIPE - 1);
  while (std::getline(in, line)) {
    ++lines;
    const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & bit, 0u) << line;
  }
  // Without this count, an empty status file would pass, as the loop would check nothing.
  EXPECT_EQ(lines, 2);
}

TEST(ShellService, ARecordingServiceStandsInForTheDesktop) {
  RecordingShellService recorder;
  {
    ScopedShellService scope(&recorder);
    EXPECT_TRUE(ShellService::Get().Open(L"http://x/"));
    // The recorder now reports failure, yet the mail below is still recorded.
    recorder.result = false;
    MailMessage mail;
    mail.body = L"b";
    EXPECT_FALSE(ShellService::Get().ComposeMail(mail));
  }
  EXPECT_NE(&ShellService::Get(), &recorder);
  ASSERT_EQ(recorder.Opened().size(), 1u);
  EXPECT_EQ(recorder.Opened()[0], L"http://x/");
  ASSERT_EQ(recorder.Mails().size(), 1u);
  EXPECT_EQ(recorder.Mails()[0].body, L"b");
}
