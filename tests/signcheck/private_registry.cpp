// Every checker test binary runs against an empty registry of its own (a scratch folder), never
// the machine's hives: the version record and the system-root setting are read from it.
#include <gtest/gtest.h>

#include <optional>

#include "support/scratch/scratch.h"

namespace {

class PrivateRegistry : public ::testing::Environment {
 public:
  void SetUp() override { registry_.emplace(); }
  void TearDown() override { registry_.reset(); }

 private:
  std::optional<testing_support::ScopedRegistry> registry_;
};

// gtest owns the environment from here on.
[[maybe_unused]] const ::testing::Environment* const kPrivateRegistry =
    ::testing::AddGlobalTestEnvironment(new PrivateRegistry);

}  // namespace
