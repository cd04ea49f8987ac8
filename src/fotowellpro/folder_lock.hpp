#pragma once

#include <filesystem>

namespace fotowellpro {

// An exclusive lock on a folder held for as long as the object lives. It
// excludes other processes and other threads of this one alike, so it guards
// a read-change-write of a file in that folder that several writers share.
// Throws std::filesystem::filesystem_error when the folder cannot be locked.
class FolderLock {
  public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace fotowellpro
