#include "paths.h"

#include <cstdarg>
#include <cstdio>

StripResult stripExtension(std::string_view name, std::string& out) {
  if (name.size() >= pathCapacity) return StripResult::tooLong;
  // The extension is looked for in the file's own name only: a dot in a folder
  // name ("run.v2/params", "../params") is no extension.
  const std::size_t separator = name.find_last_of("/\\");
  const std::size_t nameStart = separator == std::string_view::npos ? 0 : separator + 1;
  const std::size_t dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
  out.assign(hasExtension ? name.substr(0, dot) : name);
  if (hasExtension) {
    const std::string_view extension = name.substr(dot);
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (extension.size() == 4 && lower(extension[1]) == 'l' && lower(extension[2]) == 'o' &&
        lower(extension[3]) == 'g')
      return StripResult::logExtension;
  }
  return StripResult::ok;
}

bool directoryOf(std::string_view name, std::string& out) {
  if (name.size() >= pathCapacity) return false;
  const std::size_t separator = name.find_last_of("/\\");
  // A leading separator is kept as the folder ("/p.txt" gives "/"): every output
  // of the run then lies beside the log file, in the root folder.
  out.assign(separator == std::string_view::npos ? std::string_view{} : name.substr(0, separator + 1));
  return true;
}

bool joinPath(std::string_view folder, std::string_view file, std::string& out) {
  if (folder.size() + file.size() >= pathCapacity) return false;
  out.assign(folder);
  out.append(file);
  return true;
}

namespace {

bool formatInto(char (&out)[pathCapacity], const char* format, va_list arguments) {
  const int length = std::vsnprintf(out, pathCapacity, format, arguments);
  return length >= 0 && static_cast<std::size_t>(length) < pathCapacity;
}

}  // namespace

bool formatPath(char (&out)[pathCapacity], const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const bool fits = formatInto(out, format, arguments);
  va_end(arguments);
  return fits;
}

bool formatPath(std::string& out, const char* format, ...) {
  char buffer[pathCapacity];
  va_list arguments;
  va_start(arguments, format);
  const bool fits = formatInto(buffer, format, arguments);
  va_end(arguments);
  if (fits) out.assign(buffer);
  return fits;
}
