// The program's own proxy settings, kept in the section "proxy" of the enciphered configuration
// file beside the program, and the system's proxy settings as the proxy dialog offers them.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Common/CryptoIniMgrSeed.h"
#include "platform/types/win_types.h"

// The section "proxy": use (non-zero: use the proxy below), addr, port, username, passwd.
struct ProxyInfo {
  int use = 0;
  std::wstring addr;
  int port = 0;
  std::wstring username;
  std::wstring passwd;  // as typed; only the encipherment of the whole file protects it

  void Reset() { *this = ProxyInfo{}; }
};

class CProxyHelper {
 public:
  // The process-wide instance, loaded from the file beside the program on first use.
  static CProxyHelper& GetInstance();

  CProxyHelper();  // loads the configuration beside the program; a failure leaves it empty
  virtual ~CProxyHelper() = default;
  CProxyHelper(const CProxyHelper&) = delete;
  CProxyHelper& operator=(const CProxyHelper&) = delete;

  // Loads "downloader.cfg" beside the program: 0, or the thread's last error. After a failure
  // every key reads as missing.
  DWORD LoadConfig();
  // Loads another configuration file in place of the one loaded so far; later saves go to it,
  // unless it is there and could not be loaded.
  DWORD LoadConfigFrom(const std::wstring& path);

  // Fills the record from the section "proxy": 0 only when no record is given, else 1.
  int GetProxyInfo(ProxyInfo* info);
  // Writes the five keys and saves the whole file (readable by its owner only): 1, also when the
  // file could not be saved or was not, being one that could not be loaded; 0 with nothing
  // changed when no record is given or a text of it cannot be stored.
  int SetProxyInfo(const ProxyInfo* info);

  // The current user's Internet Settings. Each returns 0 or the registry's error; ProxyEnable
  // that is not a DWORD and ProxyServer that is not a terminated string give 13.
  DWORD GetIEProxyEnable(BOOL* enable);
  DWORD GetIEProxyServer(std::wstring* server);
  // ProxyServer split at ":" into host and port (0 when none or not a number); "[v6]:port" gives
  // the IPv6 literal without its brackets. A host name is replaced by its first IPv4 address when
  // it resolves. Outputs untouched on an error.
  DWORD ParseIEProxyServer(std::wstring* host, int* port);

 private:
  std::mutex m_mutex;  // one worker at a time uses the settings; the lock keeps that true
  std::unique_ptr<CCryptoIniMgrSeed> m_config;
  std::wstring m_strPath;
  // False when the file is there but could not be loaded: saving the proxy section alone over it
  // would lose every other setting.
  bool m_mayReplaceFile = false;
};

// "downloader.cfg" beside the running program; empty when the program's path or this one would
// not fit in 260 characters.
std::wstring ProgramConfigPath();
