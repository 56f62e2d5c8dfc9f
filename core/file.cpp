#include "file.h"

#include <cerrno>

int streamErrorReason(std::FILE* file) {
  if (!file || !std::ferror(file)) return 0;
  const int earlier = errno;
  errno = 0;
  if (std::fflush(file) == EOF && errno != 0) return errno;
  return earlier != 0 ? earlier : EIO;
}

int closeFile(File& file) {
  if (!file) return 0;
  const int reason = streamErrorReason(file.get());
  errno = 0;
  const bool closed = std::fclose(file.release()) == 0;
  if (reason != 0) return reason;
  return closed ? 0 : (errno != 0 ? errno : EIO);
}
