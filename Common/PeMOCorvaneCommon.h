// The product's shared helpers: loading a library of the installed product, and the product-key
// path that the product's profile file "product.dat" names.
#pragma once

#include "platform/loader/loader.h"
#include "platform/types/win_types.h"

// Loads name (a file name such as "TvkI2.dll") from the product's install folder. Null with the
// thread's last error: 87 for a null or empty name, 13 when the product's folder is not
// registered, 206 when the path would not fit 260 characters, else the loader's error.
HMODULE Y4Common_LoadLibrary(const wchar_t* name);

// Reads "ProductKeyPath" of section "INFO" of "product.dat" in the install folder through the
// profile library into out (260 characters). 0, or an error number: 1627 when the product's folder
// is not registered, the loader's or the profile library's error, 13 for an empty value.
DWORD GetProductKeyPath(wchar_t* out);

// GetProductKeyPath, read once per process: after the first success the value comes from memory.
// 87 for a null out; a failure is not remembered, so the next call reads again.
DWORD GetProductKeyPathCached(wchar_t* out);
