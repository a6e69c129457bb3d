// The maker's helper library: "GetFunctions" returns its table of functions. Entry 26 (index 25)
// starts a program with an argument string; the program uses no other entry, and this stand-in
// offers no other (those entries are null).
#pragma once

#include <cstddef>
#include <cstdint>

using QuveskEntry = void (*)();

// Entry 26: starts program (a path, or a name searched in PATH) with the arguments of arguments,
// split as a Windows command line is, without a shell. reserved must be 0. Returns 0 once the
// program has started (it is not waited for), else an error number: 87 for a null or empty
// program or a non-zero reserved, 2 when the program is not found, 5 when it may not be run,
// 193 when it is not an executable, 1627 for any other failure.
using QuveskLaunchFn = std::uint32_t (*)(const wchar_t* program, const wchar_t* arguments,
                                         int reserved);

inline constexpr std::size_t kQuveskTableSize = 32;
inline constexpr std::size_t kQuveskLaunchIndex = 25;

using QuveskGetFunctionsFn = const QuveskEntry* (*)();
inline constexpr const char* kQuveskGetFunctions = "GetFunctions";
