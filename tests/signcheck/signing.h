// Signed fixtures for the checker's tests, made with the throw-away test PKI and real peers
// (osslsigncode, gcab, the loopback Authenticode time-stamp server).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/crypt/crypt.h"
#include "signcheck/sigfile.h"
#include "support/pki/pki.h"
#include "support/scratch/scratch.h"
#include "test_files.h"

namespace signing {

namespace fs = std::filesystem;

inline fs::path PkiDir() { return test_pki::Dir(); }
inline fs::path Scripts() { return test_pki::Scripts(); }
inline fs::path SamplePe() { return test_pki::SamplePe(); }
using test_pki::MakeDigestFile;
using test_pki::Options;
using test_pki::Sign;

// Serves the system "ROOT" store from the test PKI's folder: its root and the decoys.
inline void UseTestRoots() { platform::crypt::SetSystemRootFolder((PkiDir() / "roots").string()); }

inline std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// Adds an RFC 3161 time stamp made offline at unix_time to the signature of a signed file; any
// other stamp of its signer is dropped.
inline std::string AddStamp(const fs::path& in, const fs::path& out, long long unix_time,
                            const std::string& tsa = "tsa") {
  const auto result = testing_support::RunProgram(
      {"osslsigncode", "add", "-TSA-certs", PkiDir() / (tsa + "-chain.pem"), "-TSA-key",
       PkiDir() / (tsa + ".key"), "-TSA-time", std::to_string(unix_time), "-in", in, "-out", out},
      testing_support::Capture::kOutputAndErrors);
  return result.exitCode == 0 ? std::string() : "osslsigncode add failed: " + result.output;
}

// osslsigncode's own verdict on a file, with the test root trusted for both signer and stamps.
inline bool PeerAccepts(const fs::path& file) {
  const std::string root = PkiDir() / "root.pem";
  return testing_support::RunProgram({"osslsigncode", "verify", "-CAfile", root, "-TSA-CAfile",
                                      root, file},
                                     testing_support::Capture::kOutputAndErrors)
             .exitCode == 0;
}

// Tests of the checker on signed files: set up once per suite with the test roots trusted, its
// per-thread state cleared after each test, and a folder of each test's own.
class CheckerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    UseTestRoots();
    ASSERT_EQ(sigfile_init(), SIGFILE_OK);
  }
  void TearDown() override { sigfile_thread_cleanup(); }

  testing_support::ScratchFolder dir_;
};

// The loopback Authenticode time-stamp server, answering with stamps of a fixed time.
class CountersignServer {
 public:
  // time: "YYYY-MM-DD hh:mm:ss" UTC; tsa: the time-stamping certificate's name in the PKI.
  explicit CountersignServer(const std::string& time, const std::string& tsa = "tsa") {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      const std::string script = (Scripts() / "authenticode-tsa.py").string();
      const std::string pki = PkiDir().string();
      ::execlp("python3", "python3", script.c_str(), pki.c_str(), time.c_str(), tsa.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    char buf[32] = {};
    std::size_t n = 0;
    while (n + 1 < sizeof buf && ::read(out[0], buf + n, 1) == 1 && buf[n] != '\n') ++n;
    ::close(out[0]);
    port_ = std::atoi(buf);
  }
  ~CountersignServer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  CountersignServer(const CountersignServer&) = delete;
  CountersignServer& operator=(const CountersignServer&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool Ready() const { return port_ > 0; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace signing
