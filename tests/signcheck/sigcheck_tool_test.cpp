// The sigcheck command: output line, exit codes and its three forms.
#include <gtest/gtest.h>

#include "signing.h"
#include "support/scratch/fifo.h"

namespace {

using testing_support::ScratchFolder;

std::string Tool() { return signing::Quote(DL_SIGCHECK); }

int RunTool(const std::string& args, std::string* out) {
  return testfiles::Run("DL_SYSTEM_ROOTS_DIR=" + signing::Quote(signing::PkiDir() / "roots") + " " + Tool() +
                            " " + args,
                        out);
}

TEST(SigcheckTool, VerifiesAndReportsCodes) {
  ScratchFolder dir;
  const auto signed_pe = dir / "signed.exe";
  ASSERT_EQ(signing::Sign("codesign", signing::SamplePe(), signed_pe), "");
  std::string out;
  EXPECT_EQ(RunTool(signing::Quote(signed_pe), &out), 0);
  EXPECT_EQ(out, "0x00000000 ok\n");
  EXPECT_EQ(RunTool(signing::Quote(signing::SamplePe()), &out), 1);
  EXPECT_EQ(out, "0x2200000E not-signed\n");

  const auto digest_file = dir / "pemo.qzc";
  ASSERT_EQ(signing::MakeDigestFile(signing::SamplePe(), digest_file), "");
  EXPECT_EQ(RunTool("--hash-file " + signing::Quote(digest_file) + " " + signing::Quote(signing::SamplePe()), &out), 0);
  EXPECT_EQ(RunTool("--hash-file " + signing::Quote(digest_file) + " " + signing::Quote(signed_pe), &out), 1);
  EXPECT_EQ(out, "0x2200001E digest-mismatch\n");
}

TEST(SigcheckTool, PrintsDigestsAndRejectsBadUsage) {
  std::string out;
  std::string expected;
  testfiles::Run("sha256sum " + signing::Quote(signing::SamplePe()) + " | cut -c1-64 | tr a-f A-F", &expected);
  EXPECT_EQ(RunTool("--hash 2 " + signing::Quote(signing::SamplePe()), &out), 0);
  EXPECT_EQ(out, expected + "0x00000000 ok\n");
  EXPECT_EQ(RunTool("--hash 4 " + signing::Quote(signing::SamplePe()), &out), 1);
  EXPECT_EQ(out, "0x2200001C unsupported-digest\n");
  EXPECT_EQ(RunTool("", &out), 2);
  EXPECT_EQ(RunTool("--bogus file", &out), 2);
  // A hash type is a decimal int and nothing else; one that does not fit is not cut down to one
  // that does (4294967298 would otherwise read as 2).
  for (const char* type : {"x", "2x", "", "4294967298", "-9999999999999", "0x2"}) {
    EXPECT_EQ(RunTool("--hash '" + std::string(type) + "' " + signing::Quote(signing::SamplePe()), &out), 2)
        << type;
  }
}

TEST(SigcheckTool, RefusesFoldersAndFifos) {
  ScratchFolder dir;
  const auto fifo = dir / "fifo";
  testing_support::FifoTrap trap(fifo);
  std::string out;
  EXPECT_EQ(RunTool("--hash 2 " + signing::Quote(dir.Path()), &out), 1);
  EXPECT_EQ(out, "0x2200000A truncated\n");
  EXPECT_EQ(testfiles::Run(Tool() + " " + signing::Quote(fifo), &out), 1);
  EXPECT_EQ(out, "0x22000009 unsupported-file\n");
  EXPECT_EQ(testfiles::Run(Tool() + " --hash 2 " + signing::Quote(fifo), &out), 1);
  EXPECT_EQ(out, "0x2200000A truncated\n");
  EXPECT_FALSE(trap.Released()) << "the tool waited on the FIFO";
}

// A file name is bytes: one that is not UTF-8 is found as it stands.
TEST(SigcheckTool, FileNamesAreTakenByteForByte) {
  ScratchFolder dir;
  const auto package = dir / "setup\xFF.exe";
  ASSERT_EQ(signing::Sign("codesign", signing::SamplePe(), package), "");
  const auto digest_file = dir / "pemo\xFF.qzc";
  ASSERT_EQ(signing::MakeDigestFile(package, digest_file), "");
  std::string out;
  EXPECT_EQ(RunTool(signing::Quote(package), &out), 0);
  EXPECT_EQ(out, "0x00000000 ok\n");
  const std::string pair = signing::Quote(digest_file) + " " + signing::Quote(package);
  EXPECT_EQ(RunTool("--hash-file " + pair, &out), 0);
  EXPECT_EQ(out, "0x00000000 ok\n");
  EXPECT_EQ(RunTool("--hash 2 " + signing::Quote(package), &out), 0);
}

}  // namespace
