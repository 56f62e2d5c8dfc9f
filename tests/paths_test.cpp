// Output names derived from the parameter file's name: the log file's stem, the
// output folder and the bounded composition of paths.
#include <gtest/gtest.h>

#include <string>

#include "paths.h"

namespace {

const std::string untouched = "untouched";

struct StripCase {
  const char* label;
  std::string name;
  StripResult result;
  std::string stem;  // expected out when the result is ok
};

class StripExtensionTest : public testing::TestWithParam<StripCase> {};

TEST_P(StripExtensionTest, CutsAtTheLastDotOrRefuses) {
  const StripCase& c = GetParam();
  std::string out = untouched;
  EXPECT_EQ(stripExtension(c.name, out), c.result);
  if (c.result == StripResult::ok) {
    EXPECT_EQ(out, c.stem);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, StripExtensionTest,
    testing::Values(
        // A ".log" parameter file would be overwritten by its own log, in any letter case.
        StripCase{"LowerLog", "params.log", StripResult::logExtension, ""},
        StripCase{"UpperLog", "params.LOG", StripResult::logExtension, ""},
        StripCase{"MixedLog", "params.Log", StripResult::logExtension, ""},
        StripCase{"LogInFolder", "runs/p.log", StripResult::logExtension, ""},
        // Only an extension of exactly ".log" is refused.
        StripCase{"LongerThanLog", "params.logx", StripResult::ok, "params"},
        StripCase{"ShorterThanLog", "params.lo", StripResult::ok, "params"},
        StripCase{"Txt", "params.txt", StripResult::ok, "params"},
        StripCase{"LastDotCounts", "a.b.txt", StripResult::ok, "a.b"},
        StripCase{"NoDot", "params", StripResult::ok, "params"},
        // A dot in first position starts no extension: the log becomes ".log.log".
        StripCase{"OnlyDotFirst", ".log", StripResult::ok, ".log"},
        // Only the file's own name has an extension: a dotted folder keeps the
        // log beside the parameter file.
        StripCase{"DotInFolder", "runs.old/params", StripResult::ok, "runs.old/params"},
        StripCase{"ParentFolder", "../params", StripResult::ok, "../params"},
        StripCase{"DotFirstInFolder", "runs/.log", StripResult::ok, "runs/.log"},
        StripCase{"DotInFolderAndName", "run.v2/p.txt", StripResult::ok, "run.v2/p"},
        StripCase{"DotInWindowsFolder", "C:\\runs.old\\params", StripResult::ok, "C:\\runs.old\\params"},
        StripCase{"WindowsPath", "C:\\runs\\a.txt", StripResult::ok, "C:\\runs\\a"},
        // 259 characters and the terminator fill the buffer; one more does not fit,
        // and such a name is refused as too long before its extension is looked at.
        StripCase{"Longest", std::string(255, 'a') + ".txt", StripResult::ok, std::string(255, 'a')},
        StripCase{"TooLong", std::string(260, 'a'), StripResult::tooLong, ""},
        StripCase{"TooLongWithLog", std::string(256, 'a') + ".log", StripResult::tooLong, ""}),
    [](const testing::TestParamInfo<StripCase>& info) { return std::string(info.param.label); });

TEST(StripExtension, RefusedTooLongNameLeavesOutUnchanged) {
  std::string out = untouched;
  EXPECT_EQ(stripExtension(std::string(300, 'x') + ".txt", out), StripResult::tooLong);
  EXPECT_EQ(out, untouched);
}

struct FolderCase {
  const char* label;
  std::string name;
  bool result;
  std::string folder;  // expected out; "untouched" when the name is refused
};

class DirectoryOfTest : public testing::TestWithParam<FolderCase> {};

TEST_P(DirectoryOfTest, KeepsTheFolderWithItsSeparator) {
  const FolderCase& c = GetParam();
  std::string out = untouched;
  EXPECT_EQ(directoryOf(c.name, out), c.result);
  EXPECT_EQ(out, c.folder);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DirectoryOfTest,
    testing::Values(FolderCase{"BareName", "p.txt", true, ""},
                    FolderCase{"Relative", "runs/p.txt", true, "runs/"},
                    FolderCase{"DottedFolder", "runs.old/params", true, "runs.old/"},
                    FolderCase{"Backslashes", "C:\\runs\\a.txt", true, "C:\\runs\\"},
                    FolderCase{"MixedSeparators", "a\\b/c.txt", true, "a\\b/"},
                    FolderCase{"LeadingSeparator", "/p.txt", true, "/"},
                    FolderCase{"Absolute", "/tmp/x/p.txt", true, "/tmp/x/"},
                    FolderCase{"Longest", std::string(258, 'd') + "/", true, std::string(258, 'd') + "/"},
                    FolderCase{"TooLong", std::string(200, 'd') + "/" + std::string(59, 'p'), false, untouched}),
    [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.label); });

// Composed paths hold 259 characters at most; a longer one is refused whole,
// never shortened into a path that names another file.
TEST(JoinPath, AppendsUpToTheBufferAndRefusesBeyond) {
  std::string out = untouched;
  EXPECT_TRUE(joinPath("runs/", "FracTrans.dat", out));
  EXPECT_EQ(out, "runs/FracTrans.dat");
  EXPECT_TRUE(joinPath("", "Resum.dat", out));
  EXPECT_EQ(out, "Resum.dat");

  const std::string folder246 = std::string(245, 'f') + "/";
  EXPECT_TRUE(joinPath(folder246, "Avg_alpha.dat", out));
  EXPECT_EQ(out.size(), 259u);

  out = untouched;
  EXPECT_FALSE(joinPath(folder246 + "g", "Avg_alpha.dat", out));
  EXPECT_EQ(out, untouched);
}

TEST(FormatPath, FormatsUpToTheBufferAndRefusesBeyond) {
  std::string out = untouched;
  EXPECT_TRUE(formatPath(out, "%sFront%03d.dat", "runs/", 7));
  EXPECT_EQ(out, "runs/Front007.dat");

  const std::string folder247 = std::string(246, 'f') + "/";
  EXPECT_TRUE(formatPath(out, "%sFront%03d.dat", folder247.c_str(), 999));
  EXPECT_EQ(out, folder247 + "Front999.dat");

  out = untouched;
  EXPECT_FALSE(formatPath(out, "%sFront%03d.dat", (folder247 + "g").c_str(), 0));
  EXPECT_EQ(out, untouched);
}

}  // namespace
