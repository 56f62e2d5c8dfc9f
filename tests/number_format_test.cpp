#include "number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// The conversions the writers use, and how printf makes each.
struct Conversion {
  const char* format;
  std::string (*ours)(double);
};

template <typename F>
std::string text(F format) {
  char buffer[maxFixedLength + 32];
  return std::string(buffer, format(buffer));
}

const Conversion conversions[] = {
    {"%lg", [](double v) { return text([&](char* b) { return formatGeneral(b, v); }); }},
    {"%17.11lg", [](double v) { return text([&](char* b) { return formatGeneral(b, v, 17, 11); }); }},
    {"%lf", [](double v) { return text([&](char* b) { return formatFixed(b, v); }); }},
};

std::string printed(const char* format, double v) {
  char buffer[maxFixedLength + 32];
  const int length = std::snprintf(buffer, sizeof buffer, format, v);
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Values where a formatter goes wrong if it goes wrong anywhere.
std::vector<double> specialValues() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> v = {0.0,        -0.0,      inf,       -inf,      nan,       -nan,     DBL_MIN,
                           -DBL_MIN,   DBL_MAX,   -DBL_MAX,  DBL_TRUE_MIN, -DBL_TRUE_MIN, 1.0, -1.0,
                           1e-5,       9.999995e-5, 9.9999949999e-5, 1e-4,  0.0001,  999999.5, 999999.4999,
                           1e6,        1e15,      1e16,      1e17,      0.1,       0.5,      2.5,
                           123456.5,   1000005.0, 9999995.0, 1.0e-320,  4.9e-324,  std::nextafter(1.0, 2.0)};
  // Every power of two: 2^-10 = 0.0009765625 ends in an exact tie at 6 digits.
  for (int e = -1074; e <= 1023; ++e) v.push_back(std::ldexp(1.0, e));
  return v;
}

// Exact binary ties at the last printed digit (integers plus one half for
// precision 6 and 11) and decimal near-ties (seven or twelve significant digits
// ending in 5, scaled by a power of ten, so the double lies just above or below).
std::vector<double> tieValues(std::mt19937_64& random, int count) {
  std::vector<double> v;
  std::uniform_int_distribution<std::int64_t> six(100000, 999999), eleven(10000000000LL, 99999999999LL);
  std::uniform_int_distribution<int> exponent(-40, 40);
  for (int k = 0; k < count; ++k) {
    const std::int64_t a = six(random), b = eleven(random);
    v.push_back(static_cast<double>(a) + 0.5);
    v.push_back(-(static_cast<double>(b) + 0.5));
    v.push_back(static_cast<double>(a * 10 + 5) * std::pow(10.0, exponent(random)));
    v.push_back(static_cast<double>(b * 10 + 5) * std::pow(10.0, exponent(random)));
  }
  return v;
}

// Random bit patterns: every exponent, subnormals, infinities and NaN payloads.
std::vector<double> randomBitPatterns(std::mt19937_64& random, int count) {
  std::vector<double> v(static_cast<std::size_t>(count));
  for (double& x : v) x = std::bit_cast<double>(random());
  return v;
}

// Values of the size the programs print: 1e-12 to 1e12, log-uniform, either sign.
std::vector<double> everydayValues(std::mt19937_64& random, int count) {
  std::vector<double> v(static_cast<std::size_t>(count));
  std::uniform_real_distribution<double> logSize(-12.0, 12.0);
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = (k % 2 ? -1.0 : 1.0) * std::pow(10.0, logSize(random));
  return v;
}

void expectPrintfText(const Conversion& c, const std::vector<double>& values, const char* what) {
  int mismatches = 0;
  for (double v : values) {
    const std::string expected = printed(c.format, v);
    const std::string actual = c.ours(v);
    if (actual != expected && ++mismatches <= 5)
      ADD_FAILURE() << what << " " << c.format << ": bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v)
                    << " printf \"" << expected << "\", ours \"" << actual << "\"";
  }
  EXPECT_EQ(mismatches, 0) << what << " " << c.format << " of " << values.size() << " values";
}

}  // namespace

class NumberFormat : public testing::TestWithParam<Conversion> {};

// About 1.2 million values per general conversion; "%lf" of random bit patterns
// (hundreds of digits each) is held to fewer.
TEST_P(NumberFormat, WritesWhatPrintfWrites) {
  const Conversion& c = GetParam();
  const bool fixed = std::string(c.format) == "%lf";
  std::mt19937_64 random(20240611);
  expectPrintfText(c, specialValues(), "special");
  expectPrintfText(c, tieValues(random, 50000), "ties");
  expectPrintfText(c, randomBitPatterns(random, fixed ? 30000 : 500000), "random bits");
  expectPrintfText(c, everydayValues(random, 500000), "1e-12 to 1e12");
}

INSTANTIATE_TEST_SUITE_P(WritersConversions, NumberFormat, testing::ValuesIn(conversions),
                         [](const testing::TestParamInfo<Conversion>& info) {
                           return std::string(info.index == 0 ? "Lg" : info.index == 1 ? "Width17Precision11Lg" : "Lf");
                         });
