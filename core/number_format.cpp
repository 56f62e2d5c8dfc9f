#include "number_format.h"

#include <charconv>
#include <cstring>

char* formatGeneral(char* out, double value) {
  return std::to_chars(out, out + maxGeneralLength, value, std::chars_format::general, 6).ptr;
}

char* formatGeneral(char* out, double value, int width, int precision) {
  char digits[maxGeneralLength];
  const char* end = std::to_chars(digits, digits + maxGeneralLength, value, std::chars_format::general, precision).ptr;
  const int length = static_cast<int>(end - digits);
  for (int pad = width - length; pad > 0; --pad) *out++ = ' ';
  std::memcpy(out, digits, static_cast<std::size_t>(length));
  return out + length;
}

char* formatFixed(char* out, double value) {
  return std::to_chars(out, out + maxFixedLength, value, std::chars_format::fixed, 6).ptr;
}
