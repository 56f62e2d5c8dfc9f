// An open C stream that is closed exactly once: by reset() where the run closes
// it explicitly, or when its owner goes out of scope.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// mode "w" creates or truncates, "a" appends; null when the file cannot be opened.
inline File openFile(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

// The system's reason (an errno value) for a failed write on file, or 0 when the
// stream has no error (a null stream has none). Flushes once more, so that the
// reason is that of a real write rather than whatever errno holds by now.
int streamErrorReason(std::FILE* file);

// Flushes and closes file; the reason for a failure as above, or 0.
int closeFile(File& file);
