#include "VelaSettings/Serializer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "Platform/Core/Paths.h"
#include "Platform/Core/RegularFile.h"
#include "Source/Host/ModulePaths.h"
#include "Source/Runtime/MxpLog.h"

namespace {

std::string Native(const std::wstring& path) { return plat::ToNativePath(path); }

bool NativeExists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// Flushes a written file's data to the disk.
bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool DeleteNative(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// A stream cannot be opened without waiting on a FIFO: only a regular file
// is opened.
void OpenForReading(std::fstream& stream, const std::string& path) {
  if (plat::IsRegularFile(path)) stream.open(path, std::ios::in | std::ios::binary);
}

}  // namespace

SerializerBase::SerializerBase(const std::wstring& fileName)
    : m_mainPath(GetSettingsFolder() + fileName),
      m_backupPath(m_mainPath + L".tmp"),
      m_workingPath(m_mainPath + L".wrk") {}

SerializerBase::~SerializerBase() {
  if (m_stream.is_open()) m_stream.close();
}

std::wstring SerializerBase::GetSettingsFolder() {
  return ModulePaths::GetInstance()->GetDataFolder() + L"settings\\";
}

bool SerializerBase::CreateSettingsFolder() {
  const std::wstring folder = GetSettingsFolder();
  if (FileExists(folder)) return true;
  std::error_code error;
  std::filesystem::create_directories(Native(folder), error);
  if (error && !FileExists(folder)) {
    MXP_LOG_ERROR("Serializer::CreateSettingsFolder(): Error creating a settings folder\n");
    return false;
  }
  return true;
}

bool SerializerBase::FileExists(const std::wstring& path) { return NativeExists(Native(path)); }

bool SerializerBase::StartSave() {
  if (!m_busy) {
    CreateSettingsFolder();
    m_stream.clear();
    m_stream.open(Native(m_workingPath), std::ios::out | std::ios::binary | std::ios::trunc);
    if (m_stream.is_open()) {
      m_busy = true;
      return true;
    }
    m_stream.clear();
  }
  MXP_LOG_ERROR("Serializer::StartSave(): Error opening stream. Dbfile: %ls\n", m_mainPath.c_str());
  return false;
}

bool SerializerBase::SaveComplete() {
  if (!m_busy) {
    MXP_LOG_ERROR("Serializer::SaveComplete(): Called when not saving. Dbfile: %ls\n", m_mainPath.c_str());
    return false;
  }
  m_busy = false;
  m_stream.flush();
  const bool written = static_cast<bool>(m_stream);
  m_stream.close();
  const bool closed = static_cast<bool>(m_stream);
  m_stream.clear();

  const std::string working = Native(m_workingPath);
  const std::string main = Native(m_mainPath);
  const std::string backup = Native(m_backupPath);

  // A working file that was not written whole (disk full, I/O error) never
  // replaces the current one.
  if (!written || !closed || !SyncFile(working)) {
    MXP_LOG_ERROR("Serializer::SaveComplete(): Error writing %ls.\n", m_workingPath.c_str());
    DeleteNative(working);
    return false;
  }

  if (NativeExists(main)) {
    DeleteNative(backup);
    if (!CopyMainToBackup()) {
      MXP_LOG_ERROR("Serializer::SaveComplete(): Error creating backup file. DbFile: %ls\n", m_mainPath.c_str());
      return false;
    }
  }

  // The rename replaces the current file in one step: there is no moment
  // without a complete current file.
  if (::rename(working.c_str(), main.c_str()) == 0) {
    plat::SyncFolderOf(main);
    if (NativeExists(backup)) {
      if (!DeleteNative(backup)) {
        MXP_LOG_ERROR("Serializer::SaveComplete(): Could not delete %ls.\n", m_backupPath.c_str());
      } else {
        plat::SyncFolderOf(backup);
      }
    }
    return true;
  }

  MXP_LOG_ERROR("Serializer::SaveComplete(): Error moving %ls to %ls.\n", m_workingPath.c_str(), m_mainPath.c_str());
  // A failed rename leaves the current file as it was; only when it is gone
  // does the backup take its place.
  if (!NativeExists(main) && NativeExists(backup)) {
    if (::rename(backup.c_str(), main.c_str()) != 0) {
      MXP_LOG_ERROR("Serializer::SaveComplete(): Error moving %ls to %ls.\n", m_backupPath.c_str(),
                    m_mainPath.c_str());
    } else {
      plat::SyncFolderOf(main);
    }
  }
  return false;
}

bool SerializerBase::CopyMainToBackup() {
  std::string contents;
  if (!plat::ReadWholeFile(Native(m_mainPath), &contents)) return false;
  return plat::WriteFileAtomically(Native(m_backupPath), contents.data(), contents.size());
}

bool SerializerBase::StartLoad() {
  if (!m_busy) {
    const std::string main = Native(m_mainPath);
    m_stream.clear();
    OpenForReading(m_stream, main);
    if (m_stream.is_open()) {
      m_busy = true;
      return true;
    }
    m_stream.clear();
    const std::string backup = Native(m_backupPath);
    if (!NativeExists(main) && NativeExists(backup)) {
      if (::rename(backup.c_str(), main.c_str()) != 0) {
        MXP_LOG_ERROR("Serializer::StartLoad(): Error moving %ls to %ls.\n", m_backupPath.c_str(),
                      m_mainPath.c_str());
        return false;
      }
      plat::SyncFolderOf(main);
      OpenForReading(m_stream, main);
      if (m_stream.is_open()) {
        m_busy = true;
        return true;
      }
      m_stream.clear();
    }
  }
  MXP_LOG_ERROR(
      "Serializer::StartLoad(): File doesn't exist or called when already loading or saving. Dbfile: %ls\n",
      m_mainPath.c_str());
  return false;
}

bool SerializerBase::LoadComplete() {
  if (!m_busy) {
    MXP_LOG_ERROR("Serializer::LoadComplete(): Called when not loading. Dbfile: %ls\n", m_mainPath.c_str());
    return false;
  }
  m_busy = false;
  m_stream.close();
  m_stream.clear();
  return true;
}

bool SerializerBase::SaveItems(uint32_t version, const std::vector<ISerializable*>& items) {
  if (!StartSave()) {
    MXP_LOG_ERROR("Serializer::SaveObjects() Could not start save of objects\n");
    return false;
  }
  bool ok = ISerializable::WriteUInt32(m_stream, version) &&
            ISerializable::WriteUInt32(m_stream, static_cast<uint32_t>(items.size()));
  for (ISerializable* item : items) {
    if (!ok) break;
    ok = item->Serialize(m_stream);
  }
  // A record that could not be written leaves the stream failed; the commit
  // then refuses the working file.
  if (!ok) m_stream.setstate(std::ios::failbit);
  if (!SaveComplete()) {
    MXP_LOG_ERROR("Serializer::SaveObjects() Could not complete save of objects\n");
    return false;
  }
  return true;
}

void SerializerBase::LoadItems(const std::function<bool(std::istream&)>& readOne) {
  if (!StartLoad()) {
    MXP_LOG_ERROR("Serializer::LoadObjects() Could not start load of objects\n");
    return;
  }
  // The records are read from memory: each text's length is checked against
  // the bytes left, which on the file would cost seeks for every record.
  std::string contents;
  if (m_stream.seekg(0, std::ios::end)) {
    const std::streamoff size = m_stream.tellg();
    m_stream.seekg(0, std::ios::beg);
    if (size > 0 && m_stream) {
      contents.resize(static_cast<size_t>(size));
      m_stream.read(contents.data(), size);
      contents.resize(static_cast<size_t>(m_stream.gcount()));
    }
  }
  std::istringstream in(std::move(contents));
  uint32_t version = 0;
  int32_t count = 0;
  if (!ISerializable::ReadUInt32(in, &version) || !ISerializable::ReadInt32(in, &count)) {
    MXP_LOG_ERROR("Serializer::LoadObjects() %ls is damaged: its header is cut off\n", m_mainPath.c_str());
    count = 0;
  } else if (count < 0) {
    MXP_LOG_ERROR("Serializer::LoadObjects() %ls is damaged: it announces %d records\n", m_mainPath.c_str(), count);
    count = 0;
  }
  int32_t read = 0;
  while (read < count && readOne(in)) ++read;
  if (read < count) {
    MXP_LOG_ERROR("Serializer::LoadObjects() %ls is damaged: %d of %d records read\n", m_mainPath.c_str(), read,
                  count);
  }
  if (!LoadComplete()) MXP_LOG_ERROR("Serializer::LoadObjects() Could not complete load of objects\n");
}

uint32_t SerializerBase::GetVersion() {
  if (!StartLoad()) {
    MXP_LOG_ERROR("Serializer::GetVersion() Could not start load version\n");
    return 0;
  }
  uint32_t version = 0;
  if (!ISerializable::ReadUInt32(m_stream, &version)) version = 0;
  if (!LoadComplete()) MXP_LOG_ERROR("Serializer::GetVersion() Could not complete load version\n");
  return version;
}
