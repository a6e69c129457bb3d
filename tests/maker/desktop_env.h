// A desktop of the test's own: registry hives and XDG folders in a temporary folder, so that
// neither the user's settings nor the machine's applications answer.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "support/scratch/scratch.h"

namespace maker_test {

class TestDesktop {
 public:
  explicit TestDesktop(const testing_support::ScratchFolder& root) : root_(root.Path().string()) {
    ::setenv("DL_REGISTRY_DIR", (root_ + "/registry").c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      const std::string folder = root_ + "/" + name;
      std::filesystem::create_directories(folder + "/applications");
      ::setenv(name, folder.c_str(), 1);
    }
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID"}) {
      ::unsetenv(name);
    }
  }

  // Registers command for opening kind in the hive (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE).
  static void RegisterCommand(HKEY hive, const std::wstring& kind, const std::wstring& command) {
    HKEY key = nullptr;
    const std::wstring path = L"Software\\Classes\\" + kind + L"\\shell\\open\\command";
    if (RegCreateKeyExW(hive, path.c_str(), KEY_WRITE, &key, nullptr) != 0) return;
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

  // Makes desktop_id, whose Exec line is exec, the desktop's default for the URL scheme.
  void SetDefaultApplication(const std::string& scheme, const std::string& desktop_id,
                             const std::string& exec) const {
    testing_support::WriteFile(root_ + "/XDG_CONFIG_HOME/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/" + scheme + "=" + desktop_id + "\n");
    testing_support::WriteFile(root_ + "/XDG_DATA_HOME/applications/" + desktop_id,
              "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + exec + "\n");
  }

 private:
  std::string root_;
};

// A copy of an executable at path, runnable.
inline void InstallProgram(const std::string& from, const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::copy_file(from, path, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace maker_test
