#include "platform/error/error_text.h"

namespace platform {

std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return "no error";
    case ERROR_FILE_NOT_FOUND: return "no such file";
    case ERROR_PATH_NOT_FOUND: return "no such folder";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "the file is not open";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "not enough memory";
    case ERROR_INVALID_DATA: return "the data is invalid";
    case ERROR_NOT_SAME_DEVICE: return "it cannot move to another file system";
    case ERROR_WRITE_PROTECT: return "the file system is read-only";
    case ERROR_NOT_READY: return "the device is not ready";
    case ERROR_WRITE_FAULT: return "the device could not write";
    case ERROR_READ_FAULT: return "the device could not read";
    case ERROR_GEN_FAILURE: return "the system refused the request";
    case ERROR_SHARING_VIOLATION: return "in use by another program";
    case ERROR_LOCK_VIOLATION: return "locked by another program";
    case ERROR_NOT_SUPPORTED: return "not supported";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "it exists already";
    case ERROR_INVALID_PARAMETER: return "an invalid parameter";
    case ERROR_DISK_FULL: return "the disk is full";
    case ERROR_INVALID_NAME: return "not a usable file name";
    case ERROR_DIR_NOT_EMPTY: return "the folder is not empty";
    case ERROR_BUSY: return "busy";
    case ERROR_FILENAME_EXCED_RANGE: return "the name is too long";
    case ERROR_DIRECTORY: return "not a folder";
    case ERROR_IO_DEVICE: return "an input/output error of the device";
    case ERROR_CANT_RESOLVE_FILENAME: return "a loop of symbolic links, or too many of them";
    default: return "error " + std::to_string(error);
  }
}

}  // namespace platform
