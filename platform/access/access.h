// Who may use a file besides its owner, where the original platform writes access lists: nobody,
// or the members of one group. Files are never made readable or writable by everyone.
// Failing calls set the thread's last error (platform/error).
#pragma once

#include "platform/files/files.h"
#include "platform/types/win_types.h"

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace platform {

struct FileAccess {
  // Members of this group may read and write as well; none: the owner alone.
  std::optional<gid_t> sharedGroup;

  // The mode a new file is created with: 0600, or 0660 with a shared group (less the umask).
  mode_t CreateMode() const;
};

// The id of a group name; nothing, with last error 1332 (ERROR_NONE_MAPPED), when no group has
// that name.
std::optional<gid_t> LookUpGroup(std::string_view name);

// Gives an open file the group and the full mode of `access`, whatever the umask took away.
BOOL ApplyFileAccess(const File& file, const FileAccess& access);

}  // namespace platform
