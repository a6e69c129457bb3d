// Starting a program detached from the caller (platform::StartDetachedProcess): it is not waited
// for and leaves no zombie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quvesk {

// Starts program with argv (argv[0] included) and the caller's environment. program is a path or
// a name searched in PATH. Returns 0 once the new program runs, else the errno of the failure.
int StartDetached(const std::string& program, const std::vector<std::string>& argv);

// The error number the launcher reports for an errno.
std::uint32_t ErrorNumberFor(int error);

}  // namespace quvesk
