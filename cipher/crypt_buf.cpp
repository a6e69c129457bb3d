#include "cipher/crypt_buf.h"

#include <cstdlib>

// Records and blocks come from calloc and go back through free: the buffer is a plain C-style
// record handed across module boundaries, released only by the functions below.

namespace {

void SetStatus(CryptStatus* status, CryptStatus value) {
  if (status) *status = value;
}

// Writes through a volatile pointer so that the wipe before free is not optimised away.
void WipeBytes(std::uint8_t* bytes, std::size_t count) {
  volatile std::uint8_t* p = bytes;
  for (std::size_t i = 0; i < count; ++i) p[i] = 0;
}

CryptBuf* CopyOf(std::int32_t size, const void* bytes) {
  if (size < 0 || (size > 0 && bytes == nullptr)) return nullptr;
  CryptBuf* buffer = CryptBufAlloc(size);
  if (!buffer) return nullptr;
  CryptCopyBytes(buffer->data, bytes, static_cast<std::size_t>(size));
  buffer->len = size;
  return buffer;
}

}  // namespace

CryptBuf* CryptBufNew() { return static_cast<CryptBuf*>(std::calloc(1, sizeof(CryptBuf))); }

CryptBuf* CryptBufAlloc(std::int32_t size) {
  if (size < 0) return nullptr;
  CryptBuf* buffer = CryptBufNew();
  if (!buffer) return nullptr;
  // calloc(0) may return null; one spare byte keeps an empty block non-null.
  buffer->data = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size) + 1, 1));
  if (!buffer->data) {
    std::free(buffer);
    return nullptr;
  }
  return buffer;
}

CryptBuf* CryptBufFromBytes(std::int32_t size, const void* bytes, CryptStatus* status) {
  CryptBuf* buffer = CopyOf(size, bytes);
  SetStatus(status, buffer ? CRYPT_STATUS_OK : CRYPT_STATUS_NO_MEMORY);
  return buffer;
}

CryptBuf* CryptBufFromKey(std::int32_t size, const void* bytes, CryptStatus* status) {
  CryptBuf* buffer = size == 0 ? nullptr : CopyOf(size, bytes);
  SetStatus(status, buffer ? CRYPT_STATUS_OK : CRYPT_STATUS_BAD_KEY);
  return buffer;
}

void CryptBufFree(CryptBuf* buffer) {
  if (!buffer) return;
  if (buffer->data && buffer->len > 0) {
    WipeBytes(buffer->data, static_cast<std::size_t>(buffer->len));
  }
  CryptBufFreeNoWipe(buffer);
}

void CryptBufFreeNoWipe(CryptBuf* buffer) {
  if (!buffer) return;
  std::free(buffer->data);
  std::free(buffer);
}

void* CryptCopyBytes(void* destination, const void* source, std::size_t count) {
  auto* to = static_cast<std::uint8_t*>(destination);
  const auto* from = static_cast<const std::uint8_t*>(source);
  for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
  return destination;
}
