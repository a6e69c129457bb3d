// How libcurl's results and HTTP statuses read in the numbers the program knows. Internal to
// platform/net.
#pragma once

#include <curl/curl.h>

#include "platform/types/win_types.h"

namespace platform::net {

// The last error a failed handle call leaves (ERROR_INTERNET_*).
DWORD WinInetErrorFrom(CURLcode result);

// The HRESULT of a failed URL download: from the HTTP status when the server or proxy answered
// with one that is not 2xx, else from curl's result.
HRESULT MonikerResultFrom(CURLcode result, long status);

}  // namespace platform::net
