// The files of one download run: the names of the update information and the digest file, and
// the paths they get in the run's folder.
#pragma once

#include <string>

inline constexpr wchar_t kConfigName[] = L"downloader.cfg";
inline constexpr wchar_t kUpdateInfoName[] = L"tvk.ui";
inline constexpr wchar_t kDigestName[] = L"pemo.qzc";

// folder + "/" + name; empty when the result would not fit in a path.
std::wstring JoinedPath(const std::wstring& folder, const std::wstring& name);

// Deletes a file of the run, also one that a umask left read-only.
void RemoveRunFile(const std::wstring& path);
