// Names of the output files, derived from the parameter file's name. Every path
// is held to the 259 characters (and terminator) of the classic path buffer; a
// name that would not fit is refused, never shortened, since a shortened path
// would write somewhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t pathCapacity = 260;  // characters, terminator included

enum class StripResult { ok, tooLong, logExtension };

// out := name without its extension (the text from the last '.' of the file's
// own name on; a '.' in a folder name, or in first position of the file's name,
// is no extension). Refuses a
// name of 260 characters or more, and an extension ".log" in any letter case,
// whose log file would overwrite the parameter file.
StripResult stripExtension(std::string_view name, std::string& out);

// out := the folder part of name, final separator ('/' or '\\') included, or ""
// for a bare file name. Returns false, leaving out unchanged, for a name of 260
// characters or more.
bool directoryOf(std::string_view name, std::string& out);

// out := folder + file. Returns false, leaving out unchanged, when the result
// would not fit a path buffer.
bool joinPath(std::string_view folder, std::string_view file, std::string& out);

// printf-style formatting into a path buffer; returns false when the result
// would not fit (out then holds it cut at 259 characters and must not be used).
bool formatPath(char (&out)[pathCapacity], const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same into a string; out is left unchanged when the result would not fit.
bool formatPath(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
