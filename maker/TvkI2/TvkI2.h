// The maker's profile library: its protected profile store. The program binds eight entry points
// by name and calls only TvkInst2_GetSecProfileString. This stand-in reads plain INI files (see
// profile.h). TvkInst2_GetLastError returns the library's last error, TvkInst2_GetSecProfileInt
// the default with ERROR_NOT_SUPPORTED (50); the others fail (0) with ERROR_NOT_SUPPORTED.
#pragma once

#include <cstdint>

// TvkInst2_GetSecProfileString(section, key, default, out, size, file): GetPrivateProfileStringW.
// The value of key in section of file goes to out (capacity size, terminator included), or the
// default (its trailing blanks dropped, "" when null) when the file, the section or the key is
// missing. A null section lists the section names, a null key the section's key names, each
// terminated, the list ending in one more terminator. Returns the characters written, terminator
// not counted. The thread's last error: 0 when the value was found, 2 when the file, section or
// key is missing, 3 for a missing folder, 5 when the file may not be read, 13 when it is not a
// regular file or larger than 1 MiB, 87 for a null file, buffer or size 0 (result 0).
using TvkInst2GetSecProfileStringFn = std::uint32_t (*)(const wchar_t* section,
                                                        const wchar_t* key,
                                                        const wchar_t* default_value,
                                                        wchar_t* out, std::uint32_t size,
                                                        const wchar_t* file);

// The other entry points: TvkInst2_GetSecProfileInt gives the default, the others fail; all with
// ERROR_NOT_SUPPORTED.
using TvkInst2WriteSecProfileStringFn = int (*)(const wchar_t* section, const wchar_t* key,
                                                const wchar_t* value, const wchar_t* file);
using TvkInst2GetSecProfileIntFn = std::uint32_t (*)(const wchar_t* section, const wchar_t* key,
                                                     int default_value, const wchar_t* file);
using TvkInst2WriteSecProfileIntFn = int (*)(const wchar_t* section, const wchar_t* key,
                                             int value, const wchar_t* file);
using TvkInst2GetUserInfoFn = int (*)(void* info, std::uint32_t size);
using TvkInst2SetUserInfoFn = int (*)(const void* info, std::uint32_t size);
// The error of this library's last call on this thread.
using TvkInst2GetLastErrorFn = std::uint32_t (*)();
using TvkInst2EnDeSecDataFn = int (*)(const void* in, std::uint32_t in_size, void* out,
                                      std::uint32_t* out_size, int encipher);
