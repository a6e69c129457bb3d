#include "log_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/text/text.h"

extern char** environ;

namespace logtest {

Record AesEcb(const LogSessionKey& key, const Record& in, bool encipher) {
  Record out{};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr, encipher ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_CipherUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size()));
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(length, 64);
  return out;
}

std::wstring Wide(const std::filesystem::path& path) { return platform::FromUtf8(path.string()); }

void WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<BYTE> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteKeyFile(const std::filesystem::path& path, WORD keyNumber, int cipherType,
                  const LogIdentity& identity, const std::array<BYTE, 16>& plainKey) {
  const auto bytes =
      logread::MakeKeyFile(identity, cipherType, keyNumber, plainKey, kXteaDefaultKeyInitial);
  WriteBytes(path, std::vector<BYTE>(bytes.begin(), bytes.end()));
}

LogFileConfig BasicConfig(const TempDir& dir) {
  LogFileConfig config;
  config.logPath = Wide(dir / "trace.log");
  config.keyFilePath = Wide(dir / "log.key");
  config.sizeLimit = 1u << 20;
  config.identity = kIdentity;
  config.rotationMode = kLogRotateOldFile;
  config.lockMode = kLogLockProcess;
  return config;
}

logread::LogContents ReadBack(const std::filesystem::path& log, const std::filesystem::path& key) {
  std::string error;
  const auto keyFile = logread::ReadKeyFile(key.string(), kXteaDefaultKeyInitial, error);
  if (!keyFile) {
    ADD_FAILURE() << key << ": " << error;
    return {};
  }
  auto contents = logread::ReadLog(log.string(), *keyFile, error);
  if (!contents) {
    ADD_FAILURE() << log << ": " << error;
    return {};
  }
  return *contents;
}

ProcessResult RunProgram(const std::vector<std::string>& argv) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  ProcessResult result;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;) {
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  if (spawned != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace logtest
