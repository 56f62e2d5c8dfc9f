#include "parameters.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "file.h"

namespace {

// A cursor over the file's text that follows the line numbers as it goes.
// Lines end in LF, CR LF or a lone CR.
struct Cursor {
  std::string text;
  std::size_t pos = 0;
  int line = 1;

  bool atEnd() const { return pos >= text.size(); }

  char take() {
    const char c = text[pos++];
    if (c == '\n' || (c == '\r' && (atEnd() || text[pos] != '\n'))) ++line;
    return c;
  }

  void skipWhiteSpace() {
    while (!atEnd() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) take();
  }

  // Consumes characters up to and including the first LF or CR, or to the end.
  void discardLine() {
    while (!atEnd()) {
      const char c = take();
      if (c == '\n' || c == '\r') return;
    }
  }

  // Reads a double; on failure nothing but white space is consumed.
  bool readDouble(double& value, int& foundOnLine) {
    skipWhiteSpace();
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    const double parsed = std::strtod(start, &end);
    if (end == start) return false;
    pos += static_cast<std::size_t>(end - start);
    value = parsed;
    foundOnLine = line;
    return true;
  }

  // Reads a decimal integer, saturated to the range of int.
  bool readInt(int& value, int& foundOnLine) {
    skipWhiteSpace();
    const char* start = text.c_str() + pos;
    char* end = nullptr;
    const long parsed = std::strtol(start, &end, 10);
    if (end == start) return false;
    pos += static_cast<std::size_t>(end - start);
    value = parsed > INT_MAX ? INT_MAX : parsed < INT_MIN ? INT_MIN : static_cast<int>(parsed);
    foundOnLine = line;
    return true;
  }
};

int validCode(int code) { return (code >= 0 && code <= 2) ? code : 0; }

}  // namespace

void readParameterText(std::string_view text, Geometry geometry, Simulation& sim, ParameterLines& lines) {
  Cursor in{std::string(text)};
  for (int i = 0; i <= lastParameterLine; ++i) lines.line[i] = i;
  in.discardLine();  // title

  // Reads line n of the parameter list as a double or an int; true when a value
  // was converted. The rest of the line is discarded either way.
  auto real = [&](int n, double& field) {
    const bool ok = in.readDouble(field, lines.line[n]);
    in.discardLine();
    return ok;
  };
  auto integer = [&](int n, int& field) {
    const bool ok = in.readInt(field, lines.line[n]);
    in.discardLine();
    return ok;
  };

  integer(2, sim.sampleNodes);
  real(3, sim.meshRatio);
  // An infinite or not-a-number value is left as read, so that the check of
  // the parameters refuses it rather than a clamp hiding it.
  if (sim.meshRatio < 0.01 && std::isfinite(sim.meshRatio)) sim.meshRatio = 0.01;
  sim.maxMeshRatio = sim.meshRatio;
  real(4, sim.totalTime);
  real(5, sim.sampleConductivity);
  real(6, sim.sampleHeatCapacity);
  real(7, sim.sampleDensity);
  real(8, sim.reactionEnthalpy);
  real(9, sim.preExponentialFactor);
  real(10, sim.activationEnergy);
  real(11, sim.sampleThickness);
  real(12, sim.substrateConductivity);
  real(13, sim.substrateHeatCapacity);
  real(14, sim.substrateDensity);
  real(15, sim.substrateThickness);
  double heatingRatePerMinute = 0.0;
  if (real(16, heatingRatePerMinute)) sim.heatingRate = heatingRatePerMinute / 60.0;
  real(17, sim.convectionCoefficient);
  sim.biotNumber = sim.convectionCoefficient / sim.substrateConductivity;
  real(18, sim.ambientTemperature);
  real(19, sim.ignitionZoneSize);
  real(20, sim.furnaceTemperature);
  real(21, sim.initialTemperature);
  int recordingMode = 0;
  integer(22, recordingMode);
  sim.recordByConversion = recordingMode != 0;
  integer(23, sim.frontCount);
  if (sim.frontCount < 10) sim.frontCount = 10;
  if (sim.frontCount > 999) sim.frontCount = 999;
  integer(24, sim.evolutionPointCount);
  if (sim.evolutionPointCount < 100) sim.evolutionPointCount = 100;
  integer(25, sim.progressInterval);
  if (sim.progressInterval < 1) sim.progressInterval = 1;
  real(26, sim.tolerance);
  if (std::isfinite(sim.tolerance)) {
    if (sim.tolerance < 0.0) sim.tolerance = -sim.tolerance;
    if (sim.tolerance > 1e-6) sim.tolerance = 1e-6;
  }
  // Each side's code comes from its own line; a line that cannot be read keeps
  // that side's default.
  const int defaultRight = (sim.boundaryFlags >> 4) & 0x3;
  const int defaultLeft = geometry == Geometry::slab ? sim.boundaryFlags & 0x3 : 0;
  int right = defaultRight;
  int left = defaultLeft;
  int code = 0;
  if (integer(27, code)) right = validCode(code);
  if (geometry == Geometry::slab && integer(28, code)) left = validCode(code);
  sim.boundaryFlags = (right << 4) | left;
}

ReadResult readParameterFile(const char* fileName, Geometry geometry, Simulation& sim, ParameterLines& lines) {
  // Only a regular file of a parameter file's size is read: a device, a pipe or
  // a huge file would otherwise be read without end into memory.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(fileName, error);
  if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
    return ReadResult::cannotOpen;
  if (!std::filesystem::is_regular_file(status)) return ReadResult::notRegularFile;
  const File file = openFile(fileName, "rb");
  if (!file) return ReadResult::cannotOpen;
  std::string text;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;) {
    text.append(block, got);
    if (text.size() > maxParameterFileBytes) return ReadResult::tooLarge;
  }
  if (std::ferror(file.get())) return ReadResult::cannotOpen;
  readParameterText(text, geometry, sim, lines);
  return ReadResult::ok;
}

std::optional<InvalidParameter> findInvalidParameter(const Simulation& sim, const ParameterLines& lines) {
  auto real = [&](int n, double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%lg", value);
    return InvalidParameter{lines.line[n], text};
  };
  if (sim.sampleNodes < 3) return InvalidParameter{lines.line[2], std::to_string(sim.sampleNodes)};

  const bool substrate = sim.substrateThickness > 0.0;
  const bool reaction = sim.reactionEnthalpy > 0.0;
  struct Check {
    int line;
    double value;
    bool mustBePositive;
  };
  const Check checks[] = {
      {3, sim.meshRatio, false},
      {4, sim.totalTime, false},
      {5, sim.sampleConductivity, true},
      {6, sim.sampleHeatCapacity, true},
      {7, sim.sampleDensity, true},
      {8, sim.reactionEnthalpy, false},
      {9, sim.preExponentialFactor, reaction},
      {10, sim.activationEnergy, reaction},
      {11, sim.sampleThickness, true},
      {12, sim.substrateConductivity, true},
      {13, sim.substrateHeatCapacity, substrate},
      {14, sim.substrateDensity, substrate},
      {15, sim.substrateThickness, false},
      {16, sim.heatingRate * 60.0, false},
      {17, sim.convectionCoefficient, false},
      {18, sim.ambientTemperature, false},
      {19, sim.ignitionZoneSize, false},
      {20, sim.furnaceTemperature, true},
      {21, sim.initialTemperature, true},
      {26, sim.tolerance, false},
  };
  for (const Check& check : checks)
    if (!std::isfinite(check.value) || (check.mustBePositive && !(check.value > 0.0)))
      return real(check.line, check.value);
  if (sim.tolerance < minTolerance) return real(26, sim.tolerance);
  return std::nullopt;
}
