// A full disk for a test: a file system of a few pages (tmpfs) on a scratch folder, mounted in a
// mount namespace of this process's own, which the programs it starts share and nothing else
// sees; it goes with the process at the latest. Mounting needs root's rights: Mounted() says
// whether the disk is there.
#pragma once

#include <sys/mount.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "support/scratch/mount_namespace.h"
#include "support/scratch/scratch.h"

namespace testing_support {

class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes) {
    if (!EnterPrivateMountNamespace()) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", folder_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.Path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  std::filesystem::path operator/(const std::string& name) const { return folder_ / name; }
  const std::filesystem::path& Path() const { return folder_.Path(); }

  // Takes up the room that is left with the file "filler".
  void Fill() const {
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    const std::vector<char> page(4096, 'f');
    while (filler.write(page.data(), static_cast<std::streamsize>(page.size())) && filler.flush()) {
    }
  }

 private:
  ScratchFolder folder_;
  bool mounted_ = false;
};

}  // namespace testing_support
