// The system certificate stores over OpenSSL: the local machine's "ROOT" store is every
// certificate in the PEM files (*.pem, *.crt) of the system's CA folder, each certificate once.
#include "platform/crypt/crypt.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "platform/error/last_error.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultRootFolder = "/etc/ssl/certs";
constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\Downloader\\Platform\\Crypt";
constexpr const wchar_t* kRootFolderValue = L"SystemRootFolder";
constexpr const char* kKeyUsageOid = "2.5.29.15";
constexpr const char* kExtKeyUsageOid = "2.5.29.37";
constexpr std::int64_t kFiletimeEpochOffset = 11644473600;  // seconds from 1601 to 1970

struct BioFreeAll {
  void operator()(BIO* b) const { BIO_free_all(b); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

std::string ObjectText(const ASN1_OBJECT* object) {
  char text[128];
  const int n = OBJ_obj2txt(text, sizeof text, object, 1);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

FILETIME ToFiletime(const ASN1_TIME* time) {
  std::tm broken{};
  FILETIME ft{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &broken) != 1) return ft;
  const std::int64_t seconds = static_cast<std::int64_t>(::timegm(&broken));
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + kFiletimeEpochOffset) * 10000000u;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

std::uint64_t Ticks(const FILETIME& ft) {
  return static_cast<std::uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

std::vector<BYTE> Der(const X509_NAME* name) {
  unsigned char* out = nullptr;
  const int n = i2d_X509_NAME(name, &out);
  std::vector<BYTE> bytes;
  if (n > 0) bytes.assign(out, out + n);
  OPENSSL_free(out);
  return bytes;
}

struct CertEntry;

// What a store hands out: the public context, followed by the entry that owns it. The record is
// standard-layout with the context as its first member, so a context handed out converts back to
// its record, and the record names the entry.
struct ContextRecord {
  CERT_CONTEXT context;
  const CertEntry* entry;
};
static_assert(std::is_standard_layout_v<ContextRecord>);

// One certificate of a store: the public context and the storage its pointers refer to.
struct CertEntry {
  ContextRecord record{};
  CERT_INFO info{};
  std::unique_ptr<X509, X509Free> x509;
  std::vector<BYTE> encoded;
  std::vector<BYTE> serial;
  std::vector<BYTE> issuer;
  std::vector<BYTE> subject;
  std::string signature_oid;
  std::vector<std::string> extension_oids;
  std::vector<std::vector<BYTE>> extension_values;
  std::vector<CERT_EXTENSION> extensions;

  CertEntry(const CertEntry&) = delete;  // the record points back at this entry
  CertEntry& operator=(const CertEntry&) = delete;

  CertEntry(X509* cert, HCERTSTORE store) : x509(cert) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    if (n > 0) encoded.assign(der, der + n);
    OPENSSL_free(der);

    const ASN1_INTEGER* serial_number = X509_get0_serialNumber(cert);
    serial.assign(serial_number->data, serial_number->data + serial_number->length);
    std::reverse(serial.begin(), serial.end());
    issuer = Der(X509_get_issuer_name(cert));
    subject = Der(X509_get_subject_name(cert));
    const X509_ALGOR* algorithm = X509_get0_tbs_sigalg(cert);
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    signature_oid = ObjectText(oid);

    const int count = X509_get_ext_count(cert);
    for (int i = 0; i < count; ++i) {
      X509_EXTENSION* ext = X509_get_ext(cert, i);
      extension_oids.push_back(ObjectText(X509_EXTENSION_get_object(ext)));
      const ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(ext);
      extension_values.emplace_back(value->data, value->data + value->length);
    }
    for (int i = 0; i < count; ++i) {
      X509_EXTENSION* ext = X509_get_ext(cert, i);
      auto& bytes = extension_values[static_cast<std::size_t>(i)];
      extensions.push_back(CERT_EXTENSION{extension_oids[static_cast<std::size_t>(i)].data(),
                                          X509_EXTENSION_get_critical(ext) ? TRUE : FALSE,
                                          {static_cast<DWORD>(bytes.size()), bytes.data()}});
    }

    info.dwVersion = static_cast<DWORD>(X509_get_version(cert));
    info.SerialNumber = {static_cast<DWORD>(serial.size()), serial.data()};
    info.SignatureAlgorithm.pszObjId = signature_oid.data();
    info.Issuer = {static_cast<DWORD>(issuer.size()), issuer.data()};
    info.NotBefore = ToFiletime(X509_get0_notBefore(cert));
    info.NotAfter = ToFiletime(X509_get0_notAfter(cert));
    info.Subject = {static_cast<DWORD>(subject.size()), subject.data()};
    info.cExtension = static_cast<DWORD>(extensions.size());
    info.rgExtension = extensions.empty() ? nullptr : extensions.data();

    CERT_CONTEXT& context = record.context;
    context.dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
    context.pbCertEncoded = encoded.data();
    context.cbCertEncoded = static_cast<DWORD>(encoded.size());
    context.pCertInfo = &info;
    context.hCertStore = store;
    record.entry = this;
  }
};

// A library context without providers, so without key decoders. Parsing a certificate decodes its
// public key only opportunistically, and that is most of the parse's cost; in this context every
// certificate parses or fails exactly as in the default one, with its key left undecoded. A store
// hands out encoded certificates, which its users decode again in the default context.
class KeylessContext {
 public:
  KeylessContext()
      : ctx_(OSSL_LIB_CTX_new()),
        provider_(ctx_ != nullptr ? OSSL_PROVIDER_load(ctx_, "null") : nullptr) {}
  ~KeylessContext() {
    if (provider_ != nullptr) OSSL_PROVIDER_unload(provider_);
    OSSL_LIB_CTX_free(ctx_);
  }
  KeylessContext(const KeylessContext&) = delete;
  KeylessContext& operator=(const KeylessContext&) = delete;

  // Null (the default context) when this one could not be made.
  OSSL_LIB_CTX* get() const { return provider_ != nullptr ? ctx_ : nullptr; }

 private:
  OSSL_LIB_CTX* ctx_;
  OSSL_PROVIDER* provider_;
};

struct Store {
  KeylessContext keyless;  // outlives the certificates parsed in it
  std::vector<std::unique_ptr<CertEntry>> entries;
};

bool IsPemFileName(const fs::path& path) {
  const std::string ext = path.extension().string();
  return ext == ".pem" || ext == ".crt";
}

// The next certificate of a PEM text, parsed in the given context; null at the end of the text or
// at the first CERTIFICATE block that does not parse, as the PEM reader stops there (blocks of
// other kinds it passes over).
X509* ReadCertificate(BIO* bio, OSSL_LIB_CTX* context) {
  X509* cert = X509_new_ex(context, nullptr);
  if (cert == nullptr) return nullptr;
  // The reader parses into the object it is given. A parse that fails frees the object and clears
  // the pointer; at the end of the text the object is left as it was.
  if (PEM_read_bio_X509(bio, &cert, nullptr, nullptr) == nullptr) {
    X509_free(cert);
    return nullptr;
  }
  return cert;
}

void LoadFolder(const std::string& folder, Store& store) {
  std::error_code ec;
  std::set<std::vector<BYTE>> seen;
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    if (IsPemFileName(item.path())) files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    // A FIFO or device under a certificate's name is skipped, never waited on.
    const int fd = platform::OpenRegularFileForReading(file.c_str());
    if (fd < 0) continue;
    // The PEM reader asks for one line at a time, which a bare descriptor serves one byte per
    // read(); a buffer in front of it reads the file in blocks.
    const std::unique_ptr<BIO, BioFreeAll> bio(BIO_new(BIO_f_buffer()));
    BIO* file_bio = bio != nullptr ? BIO_new_fd(fd, BIO_CLOSE) : nullptr;
    if (file_bio == nullptr) {
      ::close(fd);
      continue;
    }
    BIO_push(bio.get(), file_bio);  // the chain owns the descriptor now
    while (X509* cert = ReadCertificate(bio.get(), store.keyless.get())) {
      auto entry = std::make_unique<CertEntry>(cert, &store);
      if (seen.insert(entry->encoded).second) store.entries.push_back(std::move(entry));
    }
  }
  ERR_clear_error();
}

// Every context that a store hands out is the first member of a ContextRecord.
const CertEntry* EntryOf(PCCERT_CONTEXT context) {
  return reinterpret_cast<const ContextRecord*>(context)->entry;
}

const CERT_EXTENSION* FindExtension(const CERT_INFO* info, const char* oid) {
  for (DWORD i = 0; i < info->cExtension; ++i) {
    if (std::strcmp(info->rgExtension[i].pszObjId, oid) == 0) return &info->rgExtension[i];
  }
  return nullptr;
}

std::string SimpleDisplayName(X509* cert) {
  const X509_NAME* subject = X509_get_subject_name(cert);
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                  NID_pkcs9_emailAddress}) {
    const int at = X509_NAME_get_index_by_NID(subject, nid, -1);
    if (at < 0) continue;
    unsigned char* text = nullptr;
    const int n = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    std::string name;
    if (n > 0) name.assign(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
    OPENSSL_free(text);
    if (!name.empty()) return name;
  }
  if (X509_NAME_entry_count(subject) > 0) {
    unsigned char* text = nullptr;
    const int n = ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, 0)));
    std::string name;
    if (n > 0) name.assign(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
    OPENSSL_free(text);
    return name;
  }
  return {};
}

// Copies a name, cut to fit with its terminating NUL, and returns the characters written; without
// a buffer, the characters needed.
template <typename Char>
DWORD CopyName(std::basic_string_view<Char> text, Char* name, DWORD size) {
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (name == nullptr || size == 0) return needed;
  const DWORD copied = std::min<DWORD>(needed - 1, size - 1);
  std::copy_n(text.data(), copied, name);
  name[copied] = Char{};
  return copied + 1;
}

// ---- modules -------------------------------------------------------------------------------

int UnsupportedEntryPoint() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

std::mutex g_settings_mutex;
std::string g_root_folder;  // the setting; guarded by g_settings_mutex
std::string g_hidden_entry;  // test hook; guarded by g_settings_mutex

using ProcTable = std::map<std::string, void*>;

const ProcTable& Crypt32Procs() {
  static const ProcTable table = [] {
    ProcTable t;
    t["CertOpenStore"] = reinterpret_cast<void*>(&CertOpenStore);
    t["CertCloseStore"] = reinterpret_cast<void*>(&CertCloseStore);
    t["CertEnumCertificatesInStore"] = reinterpret_cast<void*>(&CertEnumCertificatesInStore);
    t["CertFreeCertificateContext"] = reinterpret_cast<void*>(&CertFreeCertificateContext);
    t["CertGetNameStringA"] = reinterpret_cast<void*>(&CertGetNameStringA);
    t["CertGetNameStringW"] = reinterpret_cast<void*>(&CertGetNameStringW);
    t["CertCreateCertificateContext"] = reinterpret_cast<void*>(&CertCreateCertificateContext);
    t["CertVerifyTimeValidity"] = reinterpret_cast<void*>(&CertVerifyTimeValidity);
    t["CertGetIntendedKeyUsage"] = reinterpret_cast<void*>(&CertGetIntendedKeyUsage);
    t["CertGetEnhancedKeyUsage"] = reinterpret_cast<void*>(&CertGetEnhancedKeyUsage);
    // Entry points of the older systems' path: present, never called on this platform.
    for (const char* name :
         {"CertVerifySubjectCertificateContext", "CertFindCertificateInStore", "CryptMsgGetParam",
          "CryptMsgControl", "CertGetSubjectCertificateFromStore", "CertFreeCertificateChain",
          "CryptMsgClose", "CryptQueryObject", "CryptDecodeObject"}) {
      t[name] = reinterpret_cast<void*>(&UnsupportedEntryPoint);
    }
    return t;
  }();
  return table;
}

const ProcTable& WintrustProcs() {
  static const ProcTable table = [] {
    ProcTable t;
    for (const char* name : {"WinVerifyTrust", "WTHelperProvDataFromStateData",
                             "WTHelperGetProvSignerFromChain", "WTHelperGetProvCertFromChain",
                             "WintrustLoadFunctionPointers"}) {
      t[name] = reinterpret_cast<void*>(&UnsupportedEntryPoint);
    }
    return t;
  }();
  return table;
}

// The machine setting that names the system root folder, or "".
std::string RootFolderSetting() {
  platform::RegKeyCloser key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) {
    return {};
  }
  std::vector<wchar_t> text(4096, L'\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
  if (RegQueryValueExW(key.Get(), kRootFolderValue, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                       &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return {};
  }
  return platform::ToUtf8(text.data());
}

}  // namespace

struct CryptModule {
  const ProcTable* procs;
};

HCERTSTORE CertOpenStore(const char* provider, DWORD /*encoding*/, HCRYPTPROV_LEGACY /*prov*/,
                         DWORD flags, const void* para) {
  const auto kind = reinterpret_cast<std::uintptr_t>(provider);
  const char* name = static_cast<const char*>(para);
  if (kind != CERT_STORE_PROV_SYSTEM_A || name == nullptr ||
      platform::AsciiLowercase(name) != "root") {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto store = std::make_unique<Store>();
  const DWORD location = flags & 0x00FF0000;
  if (location == CERT_SYSTEM_STORE_LOCAL_MACHINE) {
    LoadFolder(platform::crypt::SystemRootFolder(), *store);
  } else if (location != CERT_SYSTEM_STORE_CURRENT_USER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return store.release();
}

BOOL CertCloseStore(HCERTSTORE store, DWORD /*flags*/) {
  std::unique_ptr<Store> owned(static_cast<Store*>(store));
  return TRUE;
}

PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE handle, PCCERT_CONTEXT previous) {
  auto* store = static_cast<Store*>(handle);
  if (store == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  std::size_t next = 0;
  if (previous != nullptr) {
    const auto it = std::find_if(store->entries.begin(), store->entries.end(),
                                 [&](const auto& e) { return &e->record.context == previous; });
    next = it == store->entries.end() ? store->entries.size()
                                      : static_cast<std::size_t>(it - store->entries.begin()) + 1;
  }
  if (next >= store->entries.size()) {
    SetLastError(CRYPT_E_NOT_FOUND);
    return nullptr;
  }
  return &store->entries[next]->record.context;
}

PCCERT_CONTEXT CertCreateCertificateContext(DWORD /*encoding*/, const BYTE* encoded, DWORD size) {
  const unsigned char* p = encoded;
  X509* cert = encoded != nullptr ? d2i_X509(nullptr, &p, static_cast<long>(size)) : nullptr;
  if (cert == nullptr) {
    ERR_clear_error();
    SetLastError(CRYPT_E_ASN1_BADTAG);
    return nullptr;
  }
  return &std::make_unique<CertEntry>(cert, nullptr).release()->record.context;
}

// Contexts of a store belong to it and live until it is closed; one made alone goes now.
BOOL CertFreeCertificateContext(PCCERT_CONTEXT context) {
  if (context != nullptr && context->hCertStore == nullptr) {
    std::unique_ptr<const CertEntry> owned(EntryOf(context));
  }
  return TRUE;
}

DWORD CertGetNameStringA(PCCERT_CONTEXT context, DWORD type, DWORD /*flags*/, void* /*type_para*/,
                         char* name, DWORD size) {
  std::string text;
  if (context != nullptr && type == CERT_NAME_SIMPLE_DISPLAY_TYPE) {
    text = SimpleDisplayName(EntryOf(context)->x509.get());
  }
  return CopyName(std::string_view(text), name, size);
}

DWORD CertGetNameStringW(PCCERT_CONTEXT context, DWORD type, DWORD /*flags*/, void* /*type_para*/,
                         wchar_t* name, DWORD size) {
  std::wstring text;
  if (context != nullptr && type == CERT_NAME_SIMPLE_DISPLAY_TYPE) {
    text = platform::FromUtf8(SimpleDisplayName(EntryOf(context)->x509.get()));
  }
  return CopyName(std::wstring_view(text), name, size);
}

LONG CertVerifyTimeValidity(const FILETIME* time, const CERT_INFO* info) {
  std::uint64_t now = 0;
  if (time != nullptr) {
    now = Ticks(*time);
  } else {
    now = static_cast<std::uint64_t>(std::time(nullptr) + kFiletimeEpochOffset) * 10000000u;
  }
  if (now < Ticks(info->NotBefore)) return -1;
  if (now > Ticks(info->NotAfter)) return 1;
  return 0;
}

BOOL CertGetIntendedKeyUsage(DWORD /*encoding*/, const CERT_INFO* info, BYTE* usage, DWORD size) {
  if (info == nullptr || usage == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const CERT_EXTENSION* ext = FindExtension(info, kKeyUsageOid);
  if (ext == nullptr) {
    SetLastError(0);
    return FALSE;
  }
  const unsigned char* p = ext->Value.pbData;
  ASN1_BIT_STRING* bits = d2i_ASN1_BIT_STRING(nullptr, &p, static_cast<long>(ext->Value.cbData));
  if (bits == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::memset(usage, 0, size);
  std::memcpy(usage, bits->data, std::min<std::size_t>(size, static_cast<std::size_t>(bits->length)));
  ASN1_BIT_STRING_free(bits);
  return TRUE;
}

BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT context, DWORD /*flags*/, PCERT_ENHKEY_USAGE usage,
                             DWORD* size) {
  if (context == nullptr || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> oids;
  const CERT_EXTENSION* ext = FindExtension(context->pCertInfo, kExtKeyUsageOid);
  if (ext != nullptr) {
    const unsigned char* p = ext->Value.pbData;
    EXTENDED_KEY_USAGE* list = d2i_EXTENDED_KEY_USAGE(nullptr, &p, static_cast<long>(ext->Value.cbData));
    if (list == nullptr) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    for (int i = 0; i < sk_ASN1_OBJECT_num(list); ++i) oids.push_back(ObjectText(sk_ASN1_OBJECT_value(list, i)));
    sk_ASN1_OBJECT_pop_free(list, ASN1_OBJECT_free);
  }
  std::size_t needed = sizeof(CERT_ENHKEY_USAGE) + oids.size() * sizeof(char*);
  for (const auto& oid : oids) needed += oid.size() + 1;
  if (usage == nullptr || *size < needed) {
    const bool query = usage == nullptr;
    *size = static_cast<DWORD>(needed);
    if (query) return TRUE;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  auto* base = reinterpret_cast<BYTE*>(usage);
  auto** pointers = reinterpret_cast<char**>(base + sizeof(CERT_ENHKEY_USAGE));
  char* text = reinterpret_cast<char*>(pointers + oids.size());
  usage->cUsageIdentifier = static_cast<DWORD>(oids.size());
  usage->rgpszUsageIdentifier = oids.empty() ? nullptr : pointers;
  for (std::size_t i = 0; i < oids.size(); ++i) {
    pointers[i] = text;
    std::memcpy(text, oids[i].c_str(), oids[i].size() + 1);
    text += oids[i].size() + 1;
  }
  *size = static_cast<DWORD>(needed);
  SetLastError(ext == nullptr ? CRYPT_E_NOT_FOUND : 0);
  return TRUE;
}

namespace platform::crypt {

HCRYPTMODULE LoadSystemModule(const wchar_t* file_name) {
  const std::string name =
      file_name ? platform::AsciiLowercase(platform::ToUtf8(file_name)) : std::string();
  // The modules are part of this process; a handle names one of them.
  static CryptModule crypt32{&Crypt32Procs()};
  static CryptModule wintrust{&WintrustProcs()};
  if (name == "crypt32.dll") return &crypt32;
  if (name == "wintrust.dll") return &wintrust;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

void* GetModuleProc(HCRYPTMODULE module, const char* name) {
  if (module == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    if (!g_hidden_entry.empty() && g_hidden_entry == name) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return nullptr;
    }
  }
  const auto it = module->procs->find(name);
  if (it == module->procs->end()) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return it->second;
}

void FreeSystemModule(HCRYPTMODULE /*module*/) {}

std::string SystemRootFolder() {
  {
    std::lock_guard<std::mutex> lock(g_settings_mutex);
    if (!g_root_folder.empty()) return g_root_folder;
  }
  const char* env = std::getenv("DL_SYSTEM_ROOTS_DIR");
  if (env != nullptr && env[0] != '\0') return env;
  std::string setting = RootFolderSetting();
  return setting.empty() ? kDefaultRootFolder : setting;
}

void SetSystemRootFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  g_root_folder = folder;
}

namespace test {
void HideEntryPoint(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_settings_mutex);
  g_hidden_entry = name;
}
}  // namespace test

}  // namespace platform::crypt
