// The data directory: name rules, bounded reads and the atomic replace under
// failures that can be forced even when the tests run as root.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/disk_files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Runs DiskFiles against a real folder under the system's temporary directory, made anew for each
// test and removed afterwards. The tests act through DiskFiles and then check the result from
// outside, reading the disk with slurp, listing and std::filesystem. Saving takes two roads:
// write_atomic answers with a bool at once, while save_generation returns a ticket, so a test
// calls wait_saves before it looks at the disk and take_save_outcomes to learn how the saves
// ended. Obstacles such as links, folders, limits and permissions are planted directly on disk,
// behind the back of DiskFiles.
class DiskFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "ql_files_XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer. dir_ is set only after it succeeds.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    // A test that made the folder read-only and ended early would otherwise leave entries that
    // cannot be deleted. The error_code overloads keep a failed cleanup from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // The name is relative to dir_ and may contain a subfolder, as in "data/save.dat". A file that
  // cannot be opened reads as an empty string, so comparing with non-empty text also proves that
  // the file exists.
  std::string slurp(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
};

// Every name in the folder, sorted.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  // Directory iteration has no fixed order, hence the sort before lists are compared. It does not
  // descend into subfolders, and a link appears under its own name.
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(DiskFilesTest, RefusesNamesThatAreNotPlain) {
  DiskFiles files(dir_);
  ASSERT_TRUE(files.write_atomic("keep", "x"));
  // The explicit length of 4 keeps the NUL as part of the name; built from the bare literal, the
  // string would be the harmless "nul".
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
  // Dots are refused only when they make up the whole name: a leading dot or two dots in the
  // middle are fine.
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

  // Four bytes: a, NUL, b and 0xff. They come back equal only if reading and writing go by length
  // and treat the data as binary.
  const std::string binary("a\0b\xff", 4);
  ASSERT_TRUE(files.write_atomic("save.dat", binary));
  EXPECT_TRUE(files.exists("save.dat"));
  EXPECT_EQ(files.read("save.dat", 100), binary);
  ASSERT_TRUE(files.write_atomic("save.dat", "second"));
  EXPECT_EQ(files.read("save.dat", 100), "second");
  ASSERT_TRUE(files.write_atomic("save.dat", ""));
  // An empty file is still a file: even with a limit of 0 the read must yield a present, empty
  // string, since an absent value would not compare equal.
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
  // The limit is inclusive, and a file above it is refused rather than cut short: 1000 bytes pass
  // with a limit of 1000 and give no value with 999.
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
      {"rename onto a non-empty directory", "dirsave", "dirsave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskFiles files(dir_);
    const std::string target = dir_ + "/" + c.name;
    if (c.obstacle != c.name) {
      ASSERT_TRUE(files.write_atomic(c.name, "old contents"));
    }
    // Here the obstacle sits at the target name itself. A regular file cannot be renamed onto a
    // directory whatever the user's rights, so the last step of the write fails for root too.
    fs::create_directories(dir_ + "/" + c.obstacle + "/inner");
    EXPECT_FALSE(files.write_atomic(c.name, "new contents"));
    if (c.obstacle != c.name) {
      EXPECT_EQ(slurp(c.name), "old contents");
    } else {
      EXPECT_TRUE(fs::is_directory(target + "/inner"));
      // Counts the top level only, where the planted directory is the single entry; a temporary
      // file left by the failed write would make it 2.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
          << "the orphaned temporary file was cleaned away";
    }
  }
}

TEST_F(DiskFilesTest, ReadOnlyDirectoryKeepsOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  DiskFiles files(dir_);
  ASSERT_TRUE(files.write_atomic("save.dat", "old"));
  // Without write permission on the folder no entry can be created or renamed in it, although
  // save.dat itself stays writable. The check that follows is an EXPECT, so the mode is restored
  // even when it fails.
  ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
  EXPECT_FALSE(files.write_atomic("save.dat", "new"));
  chmod(dir_.c_str(), 0700);
  EXPECT_EQ(slurp("save.dat"), "old");
}

TEST_F(DiskFilesTest, DirectoryFromEnvironmentIsCreated) {
  const std::string nested = dir_ + "/a/b/c";
  const char* old = std::getenv("QUELLMARK_DATA_DIR");
  // Copied before setenv, which may invalidate the pointer getenv returned; after that, old serves
  // only to tell whether the variable was set.
  const std::string saved = old ? old : "";
  // The trailing slash is there to be dropped: data_dir() must come back as the path without it.
  setenv("QUELLMARK_DATA_DIR", (nested + "/").c_str(), 1);
  // The default constructor takes the folder from the environment, so the variable can be put back
  // straight after it and before the checks.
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
  // The unnamed stream is closed at the end of this statement, so the file is complete before
  // DiskFiles sees the path.
  std::ofstream(blocker) << "x";
  DiskFiles files(blocker + "/sub");  // cannot be made below a regular file
  EXPECT_EQ(files.data_dir(), "");
  EXPECT_FALSE(files.write_atomic("a", "b"));
  EXPECT_FALSE(files.read("a", 10).has_value());
  EXPECT_FALSE(files.exists("a"));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Entries someone left or planted where the temporary file used to go: links
// are never followed, and whatever is there is stepped around.
TEST_F(DiskFilesTest, HostileEntriesBesideTheSaveAreSteppedAround) {
  // Lies beside the data folder, not in it, so clearing that folder between cases leaves this file
  // alone.
  const std::string outside = dir_ + "/outside";
  std::ofstream(outside) << "not yours";
  const std::string data = dir_ + "/data";
  fs::create_directory(data);
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link at save.dat.tmp", [&] { fs::create_symlink(outside, data + "/save.dat.tmp"); }},
      {"a link at daily.dat.tmp", [&] { fs::create_symlink(outside, data + "/daily.dat.tmp"); }},
      {"a full directory at save.dat.tmp",
       [&] { fs::create_directories(data + "/save.dat.tmp/inner"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // remove_all deletes a link itself and not what it points to, so the outside file survives
    // from case to case.
    for (const auto& e : fs::directory_iterator(data)) fs::remove_all(e.path(), ec);
    c.plant();
    DiskFiles files(data);
    EXPECT_TRUE(files.write_atomic("daily.dat", "daily"));
    files.save_generation("save.dat", "save", 1000);
    files.wait_saves();
    const auto outcomes = files.take_save_outcomes();
    // Only save_generation reports an outcome; the write_atomic call just before adds none.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, SaveOutcome::Status::Written) << outcomes[0].detail;
    EXPECT_EQ(slurp("data/save.dat"), "save");
    EXPECT_EQ(slurp("data/daily.dat"), "daily");
    // Had a planted link been followed, this file would now hold "save" or "daily".
    EXPECT_EQ(slurp("outside"), "not yours");
  }
}

TEST_F(DiskFilesTest, TheLockKeepsASecondCopyOutAndClearsLeftovers) {
  const std::string outside = dir_ + "/outside";
  std::ofstream(outside) << "not yours";
  const std::string data = dir_ + "/data";
  fs::create_directories(data + "/save.dat.tmp-77-1/inner");  // not empty: stays
  fs::create_directory(data + "/daily.dat.tmp-5-5");          // empty: removed
  std::ofstream(data + "/save.dat.tmp") << "from an old build";
  std::ofstream(data + "/save.dat.tmp-12-3") << "half a save";
  fs::create_symlink(outside, data + "/daily.dat.tmp");
  std::ofstream(data + "/save.dat") << "the save";
  {
    DiskFiles first(data);
    // Both objects live in one process, so the lock has to tell holders apart by object; a POSIX
    // fcntl record lock, which belongs to the process, would let the second one in.
    DiskFiles second(data);
    EXPECT_EQ(first.lock_dir(), DirLock::Held);
    // Asking again while holding the lock is allowed and changes nothing.
    EXPECT_EQ(first.lock_dir(), DirLock::Held);
    EXPECT_EQ(second.lock_dir(), DirLock::Busy);
    // Of the six entries planted, the save and the non-empty folder remain. The list is exact, so
    // locking may not leave a file of its own in the folder either.
    EXPECT_EQ(listing(data), (std::vector<std::string>{"save.dat", "save.dat.tmp-77-1"}));
    EXPECT_EQ(slurp("outside"), "not yours");
  }
  DiskFiles later(data);
  EXPECT_EQ(later.lock_dir(), DirLock::Held);  // released with the program that held it
  DiskFiles nowhere(dir_ + "/outside/sub");
  EXPECT_EQ(nowhere.lock_dir(), DirLock::Unavailable);
}

TEST_F(DiskFilesTest, MovingAsideNeverReplacesAFile) {
  DiskFiles files(dir_);
  ASSERT_TRUE(files.write_atomic("save.dat", "first"));
  EXPECT_EQ(files.move_aside("save.dat", 100), "save.dat.damaged-100");
  ASSERT_TRUE(files.write_atomic("save.dat", "second"));
  // The name with 100 is taken by the first file, so a counter is appended instead of overwriting
  // it.
  EXPECT_EQ(files.move_aside("save.dat", 100), "save.dat.damaged-100-1");
  EXPECT_EQ(files.move_aside("save.dat", 100), "");  // nothing left to move
  EXPECT_EQ(slurp("save.dat.damaged-100"), "first");
  EXPECT_EQ(slurp("save.dat.damaged-100-1"), "second");
  // A file set aside for its age says so in its name.
  ASSERT_TRUE(files.write_atomic("save.dat", "third"));
  EXPECT_EQ(files.move_aside("save.dat", 100, "old"), "save.dat.old-100");
  EXPECT_EQ(slurp("save.dat.old-100"), "third");
}

// An autosave every 10 s for 12 minutes. After every save: save.dat is the
// newest, .1 and .2 the two before it, and the oldest kept is at least five
// minutes older than save.dat once five minutes have passed.
TEST_F(DiskFilesTest, GenerationsKeepTheLastTwoAndOneFiveMinutesOlder) {
  DiskFiles files(dir_);
  const auto at = [](int64_t t) { return "saved at " + std::to_string(t); };
  // "saved at " is nine characters long, so "saved at 1010" yields 1010. The contents thus tell
  // which save a file holds, wherever it has been moved.
  const auto time_in = [&](const std::string& name) { return std::stoll(slurp(name).substr(9)); };
  const int64_t start = 1000;
  for (int64_t t = start; t <= start + 720; t += 10) {
    SCOPED_TRACE(t);
    files.save_generation("save.dat", at(t), t);
    // Waiting after each save keeps a newer one from replacing it in the queue; a skipped save
    // would break the ten-second steps checked below.
    files.wait_saves();
    EXPECT_EQ(slurp("save.dat"), at(t));
    if (t >= start + 10) {
      EXPECT_EQ(slurp("save.dat.1"), at(t - 10));
    }
    if (t >= start + 20) {
      EXPECT_EQ(slurp("save.dat.2"), at(t - 20));
    }
    const auto gens = files.generations("save.dat");
    // Starts at the largest value so the first name passes. Times must then never rise along the
    // list, which puts the newest save first; equal times are accepted.
    int64_t newest = INT64_MAX;
    for (const std::string& g : gens) {
      const int64_t saved = time_in(g);
      EXPECT_LE(saved, newest) << g << " is tried after a newer one";
      newest = saved;
    }
    // With the five minutes counted as 300, the check begins at t = 1310, when the last generation
    // must hold a save from 1010 or earlier.
    if (t >= start + DiskFiles::OLD_GENERATION_AGE + 10) {
      EXPECT_LE(time_in(gens.back()), t - DiskFiles::OLD_GENERATION_AGE) << gens.back();
    }
    // save.dat itself and the numbers .1 to .4.
    EXPECT_LE(gens.size(), 5u);
  }
  for (const auto& o : files.take_save_outcomes())
    EXPECT_EQ(o.status, SaveOutcome::Status::Written) << o.detail;
  // Nothing but the generations is left behind.
  EXPECT_EQ(listing(dir_), (std::vector<std::string>{"save.dat", "save.dat.1", "save.dat.2",
                                                     "save.dat.3", "save.dat.4"}));
}

// A generation that already is save.dat under another name (left so by a
// crash between linking it and replacing save.dat, or by a backup tool):
// renaming a link over another link to the same file does nothing, and the
// next save must still leave nothing but saves behind.
TEST_F(DiskFilesTest, AGenerationThatIsAlreadyTheSaveLeavesNoLinkBehind) {
  struct Case {
    const char* what;
    std::function<void(const std::string& d)> set_up;
    std::vector<std::string> left;
  } cases[] = {
      {"save.dat.1 is save.dat, .2 and .3 folders",
       [](const std::string& d) {
         // A hard link is the same file under a second name, so writing into save.dat in place
         // would change this generation as well. The checks below want "after" in one and "before"
         // in the other.
         fs::create_hard_link(d + "/save.dat", d + "/save.dat.1");
         // A folder cannot be overwritten by renaming a file onto it, so these two places are
         // blocked and must still be there afterwards.
         fs::create_directories(d + "/save.dat.2");
         fs::create_directories(d + "/save.dat.3");
       },
       {"save.dat", "save.dat.1", "save.dat.2", "save.dat.3"}},
      {"save.dat, .1 and .2 one file, .3 there",
       [](const std::string& d) {
         fs::create_hard_link(d + "/save.dat", d + "/save.dat.1");
         fs::create_hard_link(d + "/save.dat", d + "/save.dat.2");
         std::ofstream(d + "/save.dat.3") << "older";
       },
       {"save.dat", "save.dat.1", "save.dat.2", "save.dat.3"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, which DiskFiles creates. n has moved on after this line, so
    // the checks below use n - 1.
    const std::string data = dir_ + "/data" + std::to_string(n++);
    DiskFiles files(data);
    ASSERT_TRUE(files.write_atomic("save.dat", "before"));
    c.set_up(data);
    files.save_generation("save.dat", "after", 100);
    files.wait_saves();
    for (const auto& o : files.take_save_outcomes())
      EXPECT_EQ(o.status, SaveOutcome::Status::Written) << o.detail;
    EXPECT_EQ(listing(data), c.left);
    EXPECT_EQ(slurp("data" + std::to_string(n - 1) + "/save.dat"), "after");
    EXPECT_EQ(slurp("data" + std::to_string(n - 1) + "/save.dat.1"), "before");
  }
}

TEST_F(DiskFilesTest, AWaitingSaveIsReplacedByANewerOne) {
  DiskFiles files(dir_);
  std::vector<uint64_t> tickets;
  // Saves are handed over without waiting, and the 200000-byte bodies keep the writer busy, so
  // newer saves overtake ones that have not been started.
  for (int k = 0; k < 50; ++k)
    tickets.push_back(
        files.save_generation("save.dat", std::string(200000, char('a' + k % 26)), k));
  files.wait_saves();
  const auto outcomes = files.take_save_outcomes();
  ASSERT_EQ(outcomes.size(), tickets.size());  // one outcome for every save handed over
  int written = 0;
  for (const auto& o : outcomes) written += o.status == SaveOutcome::Status::Written;
  // Being overtaken is reported as a status other than Written, and at least one save must have
  // met that fate.
  EXPECT_LT(written, 50);
  // Looks the last save up by its ticket, so the test does not depend on the order of the
  // outcomes. The newest save has nothing after it to replace it and must be written.
  EXPECT_EQ(std::find_if(outcomes.begin(), outcomes.end(),
                         [&](const SaveOutcome& o) { return o.ticket == tickets.back(); })
                ->status,
            SaveOutcome::Status::Written);
  // 49 % 26 is 23, so the last body consists of the letter x.
  EXPECT_EQ(slurp("save.dat"), std::string(200000, char('a' + 49 % 26)));
}

// Each case breaks saving in one way; the save fails with a reason and a
// later save, once the cause is gone, works.
TEST_F(DiskFilesTest, FailedSavesSayWhy) {
  struct Case {
    const char* what;
    bool needs_non_root;
    std::function<void(const std::string& data)> spoil;
    std::function<void(const std::string& data)> mend;
    const char* reason;
  } cases[] = {
      {"save.dat is a directory", false,
       [](const std::string& d) {
         // The first save left a regular file here, which has to go before a directory can take
         // its name.
         fs::remove(d + "/save.dat");
         fs::create_directories(d + "/save.dat/inner");
       },
       [](const std::string& d) { fs::remove_all(d + "/save.dat"); }, "save.dat is a folder"},
      {"the data folder is a file", false,
       [](const std::string& d) {
         fs::remove_all(d);
         std::ofstream(d) << "x";
       },
       [](const std::string& d) { fs::remove(d); }, "the save folder is a file"},
      {"the file may not grow", false,
       [](const std::string&) {
         // By default SIGXFSZ ends the process when a write passes the size limit; ignored, the
         // write fails with an error that can be reported.
         std::signal(SIGXFSZ, SIG_IGN);
         // Only the soft limit is lowered, so it can be raised again without privileges. The
         // 5000-byte save runs into it at 1000 bytes.
         rlimit small{1000, RLIM_INFINITY};
         setrlimit(RLIMIT_FSIZE, &small);
       },
       [](const std::string&) {
         rlimit big{RLIM_INFINITY, RLIM_INFINITY};
         setrlimit(RLIMIT_FSIZE, &big);
       },
       "disk full"},
      {"a read-only folder", true, [](const std::string& d) { chmod(d.c_str(), 0500); },
       [](const std::string& d) { chmod(d.c_str(), 0700); }, "no permission to write"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_non_root && geteuid() == 0) continue;  // root ignores permissions
    const std::string data = dir_ + "/data" + std::to_string(n++);
    DiskFiles files(data);
    files.save_generation("save.dat", "old", 1);
    files.wait_saves();
    c.spoil(data);
    files.save_generation("save.dat", std::string(5000, 'n'), 2);
    // The save must have failed before the cause is mended, or it might run late and succeed.
    files.wait_saves();
    c.mend(data);
    files.save_generation("save.dat", "again", 3);
    files.wait_saves();
    const auto outcomes = files.take_save_outcomes();
    // Each save was waited for, so none was replaced and the three outcomes stand in order: index
    // 1 is the spoiled save, index 2 the one after mending.
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[1].status, SaveOutcome::Status::Failed);
    EXPECT_EQ(outcomes[1].reason, c.reason);
    EXPECT_FALSE(outcomes[1].detail.empty());
    EXPECT_EQ(outcomes[2].status, SaveOutcome::Status::Written) << outcomes[2].detail;
    // slurp adds dir_ itself, so only the last part of the path is passed, for example
    // "data2/save.dat".
    EXPECT_EQ(slurp(fs::path(data).filename().string() + "/save.dat"), "again");
  }
}

}  // namespace
}  // namespace platform
