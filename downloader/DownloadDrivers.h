// Turns "download this URL into this file" into HTTP attempts with different proxy modes: the
// proxy the user configured, else the system's settings and then a direct connection; a proxy
// that asks for credentials (status 407) leads to the proxy dialog, whose entries are stored and
// tried. A second, independent path goes through the URL download of the platform.
#pragma once

#include <string>

#include "platform/net/net.h"

// 1 when the file arrived, else 0 (also at once for a null status). *status holds what the last
// attempt left there, or 0 when the last step was a cancelled or suppressed prompt. A final
// failure clears the stored proxy settings. Both paths are normalised to "/" first.
int DownloadWithProxyFallback(std::wstring localPath, std::wstring url,
                              IBindStatusCallback* callback, DWORD expectedSize, int* status);

// Shows the proxy dialog (not within 10 seconds of the last cancel), stores the entries and tries
// them twice; after two failures it says so and asks again. 1 when a download with the entered
// settings succeeded, 0 after a cancel (or at once for a null status).
int PromptProxyAndDownload(const std::wstring& localPath, const std::wstring& url,
                           IBindStatusCallback* callback, DWORD expectedSize, int* status);

// One attempt: HttpGetFile with these arguments.
int TryHttpDownload(DWORD accessType, const std::wstring& localPath, const std::wstring& url,
                    const std::wstring& proxy, const std::wstring& userName,
                    const std::wstring& password, DWORD expectedSize, int* status,
                    IBindStatusCallback* callback);

// The URL download, on the paths exactly as given: 1 when it returned S_OK, else 0. *hresult
// receives its result (0 at once for a null hresult). It is stopped (E_ABORT) as soon as it
// announces or brings more than DownloadSizeLimit (DownloadLimit.h) allows for the file, given
// the expected size (0: none); nothing of it is left on disk then.
int DownloadByUrlMoniker(const std::wstring& localPath, const std::wstring& url,
                         IBindStatusCallback* callback, DWORD expectedSize, HRESULT* hresult);

// Creates the folder and every missing parent: 1 when the folder was created, 0 otherwise (also
// when it existed already).
int CreateDirectoryTree(const std::wstring& path);

// "\.\" and "/./" become "/", then every "\" becomes "/" (each from the left, non-overlapping).
std::wstring NormalizeSeparators(std::wstring path);
