#include "output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

LockedLog openLockedLog(const std::string& path) {
  LockedLog log;
  // Opened without truncation: a file that another run holds keeps its bytes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    log.reason = errno;
    return log;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    log.status = LogOpenStatus::heldByAnotherRun;
    return log;
  }
  // Any other failure of the lock (a file system without locks) lets the run go on unlocked.
  // A log that is already empty (the run's first in this folder) is not
  // truncated: a truncation to zero length makes some file systems (ext4)
  // write the file's data out when it is closed, which a new file need not.
  struct stat status {};
  const bool empty = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
  if (!empty && ::ftruncate(fd, 0) != 0 && errno != EINVAL) {  // EINVAL: no regular file, nothing to truncate
    log.reason = errno;
    ::close(fd);
    return log;
  }
  log.file = File(::fdopen(fd, "w"));
  if (!log.file) {
    log.reason = errno;
    ::close(fd);
    return log;
  }
  log.status = LogOpenStatus::opened;
  return log;
}
