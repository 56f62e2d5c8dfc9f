#include <gtest/gtest.h>

#include "support.h"

TEST(Smoke, FlatfrontRunsTheDefaultTestFile) {
  const auto dir = makeTempDir("smoke");
  writeFile(dir / "p.txt", parameterText(Geometry::slab));
  const ProcessResult run = runProcess(FLATFRONT_EXE, "p.txt", dir);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(std::filesystem::exists(dir / "Resum.dat"));
}
