// The data directory: name rules, bounded reads and the atomic replace under
// failures that can be forced even when the tests run as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system/disk_files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class DiskFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ql_files_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  std::string slurp(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

TEST_F(DiskFilesTest, RefusesNamesThatAreNotPlain) {
  DiskFiles files(dir_);
  ASSERT_TRUE(files.write_atomic("keep", "x"));
  const std::string bad[] = {"",      ".",         "..",          "a/b",   "/etc/passwd",
                             "..\\x", "sub\\file", "line\nbreak", "tab\t", std::string("nul\0", 4),
                             "\x7f",  "../keep"};
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(DiskFiles::valid_name(name));
    EXPECT_FALSE(files.write_atomic(name, "data"));
    EXPECT_FALSE(files.read(name, 100).has_value());
    EXPECT_FALSE(files.exists(name));
    EXPECT_FALSE(files.remove(name));
  }
  for (const char* good : {"save.dat", "daily.dat", ".hidden", "a..b", "name with space"}) {
    EXPECT_TRUE(DiskFiles::valid_name(good)) << good;
  }
}

TEST_F(DiskFilesTest, WriteReadReplaceRemove) {
  DiskFiles files(dir_);
  EXPECT_EQ(files.data_dir(), dir_);
  EXPECT_FALSE(files.exists("save.dat"));
  EXPECT_FALSE(files.read("save.dat", 100).has_value());
  EXPECT_TRUE(files.remove("save.dat"));  // already gone counts as gone

  const std::string binary("a\0b\xff", 4);
  ASSERT_TRUE(files.write_atomic("save.dat", binary));
  EXPECT_TRUE(files.exists("save.dat"));
  EXPECT_EQ(files.read("save.dat", 100), binary);
  ASSERT_TRUE(files.write_atomic("save.dat", "second"));
  EXPECT_EQ(files.read("save.dat", 100), "second");
  ASSERT_TRUE(files.write_atomic("save.dat", ""));
  EXPECT_EQ(files.read("save.dat", 0), "");
  EXPECT_FALSE(fs::exists(dir_ + "/save.dat.tmp"));

  EXPECT_TRUE(files.remove("save.dat"));
  EXPECT_FALSE(files.exists("save.dat"));
}

TEST_F(DiskFilesTest, ReadIsBounded) {
  DiskFiles files(dir_);
  ASSERT_TRUE(files.write_atomic("f", std::string(1000, 'q')));
  struct Case {
    size_t max;
    bool ok;
  };
  for (Case c : {Case{1000, true}, Case{5000, true}, Case{999, false}, Case{0, false}}) {
    SCOPED_TRACE(c.max);
    auto got = files.read("f", c.max);
    EXPECT_EQ(got.has_value(), c.ok);
    if (got) {
      EXPECT_EQ(got->size(), 1000u);
    }
  }
  // A directory under the name is neither a file nor readable.
  fs::create_directory(dir_ + "/d");
  EXPECT_FALSE(files.exists("d"));
  EXPECT_FALSE(files.read("d", 100).has_value());
}

// Each case plants an obstacle that makes one step fail, as root too.
TEST_F(DiskFilesTest, FailedReplaceKeepsOldFile) {
  struct Case {
    const char* what;
    const char* name;
    std::string obstacle;  // a non-empty directory made at this path
  };
  const Case cases[] = {
      {"temporary file cannot be created", "save.dat", "save.dat.tmp"},
      {"rename onto a non-empty directory", "dirsave", "dirsave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskFiles files(dir_);
    const std::string target = dir_ + "/" + c.name;
    if (c.obstacle != c.name) {
      ASSERT_TRUE(files.write_atomic(c.name, "old contents"));
    }
    fs::create_directories(dir_ + "/" + c.obstacle + "/inner");
    EXPECT_FALSE(files.write_atomic(c.name, "new contents"));
    if (c.obstacle != c.name) {
      EXPECT_EQ(slurp(c.name), "old contents");
    } else {
      EXPECT_TRUE(fs::is_directory(target + "/inner"));
      EXPECT_FALSE(fs::exists(target + ".tmp"));  // the orphan was cleaned away
    }
  }
}

TEST_F(DiskFilesTest, ReadOnlyDirectoryKeepsOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  DiskFiles files(dir_);
  ASSERT_TRUE(files.write_atomic("save.dat", "old"));
  ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
  EXPECT_FALSE(files.write_atomic("save.dat", "new"));
  chmod(dir_.c_str(), 0700);
  EXPECT_EQ(slurp("save.dat"), "old");
}

TEST_F(DiskFilesTest, DirectoryFromEnvironmentIsCreated) {
  const std::string nested = dir_ + "/a/b/c";
  const char* old = std::getenv("QUELLMARK_DATA_DIR");
  const std::string saved = old ? old : "";
  setenv("QUELLMARK_DATA_DIR", (nested + "/").c_str(), 1);
  DiskFiles files;
  if (old) {
    setenv("QUELLMARK_DATA_DIR", saved.c_str(), 1);
  } else {
    unsetenv("QUELLMARK_DATA_DIR");
  }
  EXPECT_EQ(files.data_dir(), nested);
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(files.write_atomic("x", "y"));
}

TEST_F(DiskFilesTest, UnusableDirectoryFailsEverything) {
  const std::string blocker = dir_ + "/plainfile";
  std::ofstream(blocker) << "x";
  DiskFiles files(blocker + "/sub");  // cannot be made below a regular file
  EXPECT_EQ(files.data_dir(), "");
  EXPECT_FALSE(files.write_atomic("a", "b"));
  EXPECT_FALSE(files.read("a", 10).has_value());
  EXPECT_FALSE(files.exists("a"));
}

}  // namespace
}  // namespace platform
