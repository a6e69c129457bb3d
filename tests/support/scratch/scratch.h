// Scratch folders, whole-file reads and writes, environment variables and a private registry for
// one test.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

namespace testing_support {

// Writes a file (binary), replacing what it held.
inline void WriteFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
  const std::string bytes = ReadFile(file);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/dl-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // Read-only files and folders made by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::wstring Wide(const std::string& name = "") const {
    return (name.empty() ? path_ : path_ / name).wstring();
  }

  // Writes a file (binary) below the folder and returns its path.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file, bytes);
    return file;
  }

 private:
  std::filesystem::path path_;
};

// Sets (or with nullopt unsets) an environment variable; the old value comes back at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// An empty registry of the test's own (both hives in a scratch folder), with no proxy taken from
// the environment.
class ScopedRegistry {
 public:
  ScopedRegistry()
      : folder_env_("DL_REGISTRY_DIR", folder_.Path().string()),
        proxy_lower_("http_proxy", std::nullopt),
        proxy_upper_("HTTP_PROXY", std::nullopt) {}

  const ScratchFolder& Folder() const { return folder_; }
  // Writes a hive file in the text form of the registry.
  void WriteMachineHive(const std::string& text) const { folder_.Write("machine.reg", text); }
  void WriteUserHive(const std::string& text) const { folder_.Write("user.reg", text); }

 private:
  ScratchFolder folder_;
  ScopedEnv folder_env_;
  ScopedEnv proxy_lower_;
  ScopedEnv proxy_upper_;
};

}  // namespace testing_support
