/*
 * Checks FileExists, DirExists, MkdirAll and RemoveAll against a fresh temporary tree. The tree
 * holds a file, a folder, links to each and a dangling link, and the tests focus on how links are
 * treated.
 */
#include "utilz/files_dirs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace utilz {
namespace {

namespace fs = std::filesystem;

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "utilz-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in tmpl in place and returns it; TearDown removes the whole
    // tree.
    dir_ = ::mkdtemp(tmpl.data());
    std::ofstream(dir_ / "file") << "x";
    fs::create_directory(dir_ / "folder");
    fs::create_symlink(dir_ / "file", dir_ / "link-to-file");
    fs::create_symlink(dir_ / "folder", dir_ / "link-to-folder");
    // The target "nowhere" is never created, so this link dangles.
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string p(const char* name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(Paths, FileAndDirExistFollowLinks) {
  struct Case {
    const char* name;
    bool file;
    bool dir;
  } cases[] = {{"file", true, false},           {"folder", false, true},    {"link-to-file", true, false},
               {"link-to-folder", false, true}, {"dangling", false, false}, {"missing", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(p(c.name)), c.file) << c.name;
    EXPECT_EQ(DirExists(p(c.name)), c.dir) << c.name;
  }
  // Anything that exists and is not a folder is a file, so a character device passes.
  EXPECT_TRUE(FileExists("/dev/null")) << "a device counts as a file";
}

TEST_F(Paths, MkdirAllCreatesParentsAndRefusesFiles) {
  ASSERT_TRUE(MkdirAll(p("a/b/c"), 0750));
  EXPECT_TRUE(DirExists(p("a/b/c")));
  ASSERT_TRUE(MkdirAll(p("a/b/c"), 0750)) << "an existing folder is fine";
  // The failure names the first component that is not a folder, "file", not the whole requested
  // path.
  const auto bad = MkdirAll(p("file/sub"), 0755);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "mkdir " + p("file") + ": Not a directory");
}

TEST_F(Paths, RemoveAllNeverFollowsLinks) {
  fs::create_directories(dir_ / "tree" / "deep");
  std::ofstream(dir_ / "tree" / "deep" / "f") << "x";
  // A link inside the tree points outside it, so removing the tree must delete the link and leave
  // folder/keep in place.
  fs::create_symlink(dir_ / "folder", dir_ / "tree" / "escape");
  std::ofstream(dir_ / "folder" / "keep") << "precious";
  ASSERT_TRUE(RemoveAll(p("tree")));
  EXPECT_FALSE(fs::exists(dir_ / "tree"));
  EXPECT_TRUE(fs::exists(dir_ / "folder" / "keep"));
  // A link at the path itself is removed as a link.
  ASSERT_TRUE(RemoveAll(p("link-to-folder")));
  EXPECT_FALSE(fs::is_symlink(dir_ / "link-to-folder"));
  EXPECT_TRUE(fs::exists(dir_ / "folder" / "keep"));
  EXPECT_TRUE(RemoveAll(p("missing"))) << "a missing path counts as removed";
}

}  // namespace
}  // namespace utilz
