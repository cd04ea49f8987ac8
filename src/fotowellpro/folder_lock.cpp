/*
 * Holds an exclusive lock on a folder from construction to destruction, waiting in the constructor
 * until the current holder lets go. Windows locks a file inside the folder, other systems lock the
 * opened folder itself. A thread that already holds a folder must not lock it again, as it would
 * wait for itself.
 */
#include "fotowellpro/folder_lock.hpp"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fotowellpro {

namespace {

[[noreturn]] void fail(const std::filesystem::path& path, int error_number) {
    throw std::filesystem::filesystem_error("cannot lock", path,
                                            std::error_code(error_number, std::system_category()));
}

}  // namespace

#ifdef _WIN32

FolderLock::FolderLock(const std::filesystem::path& folder) {
    // Folders cannot be locked here; a lock file in the folder stands in.
    const std::filesystem::path lock_file = folder / ".lock";
    // Sharing is fully allowed so that a second opener gets its handle and waits in LockFileEx
    // instead of failing here.
    HANDLE handle = CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fail(lock_file, static_cast<int>(GetLastError()));
    OVERLAPPED whole{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        // Saved first, because CloseHandle may overwrite the last error.
        const int error_number = static_cast<int>(GetLastError());
        CloseHandle(handle);
        fail(lock_file, error_number);
    }
    handle_ = handle;
}

FolderLock::~FolderLock() {
    OVERLAPPED whole{};
    // The range must equal the one locked in the constructor.
    UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(handle_);
}

#else

FolderLock::FolderLock(const std::filesystem::path& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        fail(folder, errno);
    // flock locks belong to the open folder, so a second open in this process
    // waits here as another process would.
    while (::flock(fd_, LOCK_EX) != 0) {
        // A signal that interrupts the wait is no failure; the loop asks for the lock again.
        if (errno != EINTR) {
            const int error_number = errno;
            ::close(fd_);
            fail(folder, error_number);
        }
    }
}

FolderLock::~FolderLock() {
    ::close(fd_);
}

#endif

}  // namespace fotowellpro
