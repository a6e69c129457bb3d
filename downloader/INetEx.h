// Host names and address literals for reading the system proxy: the IPv4 and IPv6 literal tests
// and a name lookup through the system's resolver.
#pragma once

#include <string>
#include <vector>

#include "platform/types/win_types.h"

class CINetEx {
 public:
  // The process-wide instance.
  static CINetEx& GetInstance();

  CINetEx();
  virtual ~CINetEx();
  CINetEx(const CINetEx&) = delete;
  CINetEx& operator=(const CINetEx&) = delete;

  bool IsIPv4Literal(const std::wstring& host) const;
  bool IsIPv6Literal(const std::wstring& host) const;

  // Empties `addresses`, then fills it with the host's IPv4 addresses as dotted text, in the
  // resolver's order. 0, or the lookup's error (WSAHOST_NOT_FOUND ..., also the thread's last
  // error).
  DWORD ResolveHost(const std::wstring& host, std::vector<std::wstring>& addresses) const;

 private:
  // The sockets library needs no start-up here; the flag stays for the lifetime it marks.
  BOOL m_bStarted = FALSE;
};
