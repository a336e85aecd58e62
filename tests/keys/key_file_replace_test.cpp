// The key file is replaced whole or not at all: each kind of target, with the writer's calls
// failing, or the process killed, at every step. This program defines the writer's calls itself
// (support/key_file_faults.cpp), so the script decides what each of them does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "keys/crypto_key.h"
#include "support/key_file_faults.h"
#include "support/test_files.h"
#include "tests/keys/key_test_support.h"

namespace {

namespace fs = std::filesystem;
using key_file_faults::Action;
using key_file_faults::Fault;
using key_file_faults::Step;
using test_files::ScratchDir;

// The text of the key bytes 0, 1, ..., 23.
const char kText[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX";
const char kOldText[] = "the old key, which every plug-in holds";

std::vector<uint8_t> key_bytes() {
  std::vector<uint8_t> bytes(24);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

int write_key(const std::string& path) {
  TripleDesKey key(nullptr);
  key_test::hold(key, key_bytes());
  return key.write_to_file(path.c_str());
}

// What one entry of a folder tree is: enough to see any change to it.
struct Entry {
  mode_t mode;  // type and permission bits
  uid_t owner;
  gid_t group;
  ino_t inode;
  std::string contents;  // of a regular file; a link's text
  bool operator==(const Entry& o) const {
    return mode == o.mode && owner == o.owner && group == o.group && inode == o.inode && contents == o.contents;
  }
};
using Tree = std::map<std::string, Entry>;

Tree snapshot(const std::string& root) {
  Tree tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    const std::string path = item.path().string();
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    Entry entry{info.st_mode, info.st_uid, info.st_gid, info.st_ino, ""};
    if (S_ISREG(info.st_mode)) entry.contents = test_files::read_file(path).value_or("?");
    if (S_ISLNK(info.st_mode)) entry.contents = fs::read_symlink(item.path()).string();
    tree[path.substr(root.size() + 1)] = entry;
  }
  return tree;
}

// A new file the writer leaves behind when killed: its name, and what it must be.
bool is_new_file_of(const std::string& name, const std::string& target_name) {
  static const std::regex form(R"((.*/)?\.(.*)\.[a-z2-7]{12}\.tmp)");
  std::smatch match;
  return std::regex_match(name, match, form) && match[2] == target_name;
}

// The targets: `path` is the name given to the writer, `file` where the text lands.
struct Target {
  const char* kind;
  std::string path;
  std::string file;
  bool existed;
  int mode;  // of `file` afterwards
};

Target make_target(const ScratchDir& dir, const std::string& kind) {
  if (kind == "absent") return {"absent", dir.file("k.key"), dir.file("k.key"), false, 0600};
  if (kind == "regular") {
    test_files::write_file(dir.file("k.key"), kOldText);
    chmod(dir.file("k.key").c_str(), 0640);
    return {"regular", dir.file("k.key"), dir.file("k.key"), true, 0640};
  }
  fs::create_directory(dir.file("real"));
  if (kind == "link") {
    test_files::write_file(dir.file("real/k.key"), kOldText);
    chmod(dir.file("real/k.key").c_str(), 0604);
    fs::create_symlink("real/k.key", dir.file("k.key"));
    return {"link", dir.file("k.key"), dir.file("real/k.key"), true, 0604};
  }
  // A link whose file does not exist yet, through a second link.
  fs::create_symlink("real/k2.key", dir.file("k.key"));
  fs::create_symlink("new.key", dir.file("real/k2.key"));
  return {"dangling link", dir.file("k.key"), dir.file("real/new.key"), false, 0600};
}

const char* const kKinds[] = {"absent", "regular", "link", "dangling link"};

// The steps the writer takes for a target, in order.
std::vector<Step> steps_for(const Target& target) {
  std::vector<Step> steps = {Step::create, Step::write};
  if (target.existed) steps.insert(steps.end(), {Step::fchown, Step::fchmod});
  steps.insert(steps.end(), {Step::fsync_file, Step::close, Step::rename, Step::fsync_folder});
  return steps;
}

bool after_rename(Step step) { return step == Step::rename || step == Step::fsync_folder; }

int count(const std::vector<key_file_faults::Call>& calls, Step step) {
  int n = 0;
  for (const auto& call : calls) n += call.step == step;
  return n;
}

// The tree after the text landed in `target.file`: only that file differs from `before`.
void expect_replaced(const Tree& before, const Tree& after, const ScratchDir& dir, const Target& target,
                     const std::string& what) {
  const std::string file = target.file.substr(dir.path().size() + 1);
  Tree expected = before;
  expected.erase(file);
  Tree rest = after;
  ASSERT_EQ(rest.count(file), 1u) << what;
  const Entry entry = rest[file];
  rest.erase(file);
  EXPECT_EQ(rest, expected) << what << ": another entry changed, or one was added or removed";
  EXPECT_EQ(entry.contents, kText) << what;
  EXPECT_TRUE(S_ISREG(entry.mode)) << what;
  EXPECT_EQ(static_cast<int>(entry.mode & 07777), target.mode) << what;
  if (target.existed) {
    EXPECT_NE(entry.inode, before.at(file).inode) << what << ": rewritten in place, not replaced";
    EXPECT_EQ(entry.owner, before.at(file).owner) << what;
    EXPECT_EQ(entry.group, before.at(file).group) << what;
  }
}

class KeyFileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    key_file_faults::reset();
    old_mask_ = umask(022);
  }
  void TearDown() override {
    umask(old_mask_);
    key_file_faults::reset();
  }
  mode_t old_mask_ = 0;
};

TEST_F(KeyFileReplace, EachKindOfTargetGetsANewFileWithTheOldOnesMode) {
  for (const char* kind : kKinds) {
    ScratchDir dir;
    const Target target = make_target(dir, kind);
    const Tree before = snapshot(dir.path());
    key_file_faults::reset();
    ASSERT_EQ(write_key(target.path), 0) << kind;
    expect_replaced(before, snapshot(dir.path()), dir, target, kind);

    // What makes the new file outlast a crash: it reaches the disk before it is renamed into
    // place, and the rename reaches the disk with the folder's sync after it.
    std::vector<Step> order;
    for (const auto& call : key_file_faults::calls())
      if (call.step != Step::write) order.push_back(call.step);
    EXPECT_EQ(order, [&] {
      auto steps = steps_for(target);
      steps.erase(std::find(steps.begin(), steps.end(), Step::write));
      return steps;
    }()) << kind;
  }
}

TEST_F(KeyFileReplace, AFailureAtAnyStepLeavesEverythingAsItWas) {
  for (const char* kind : kKinds) {
    // Every step, and a full disk after a first write that took 10 bytes.
    std::vector<std::pair<Fault, std::size_t>> faults;
    {
      ScratchDir dir;
      for (Step step : steps_for(make_target(dir, kind))) faults.push_back({{step, 1, Action::fail, EIO}, 0});
      faults.push_back({{Step::write, 2, Action::fail, ENOSPC}, 10});
    }
    for (const auto& [fault, write_limit] : faults) {
      const std::string what = std::string(kind) + ", " + key_file_faults::step_name(fault.step) + " " +
                               std::to_string(fault.nth) + " fails";
      ScratchDir dir;
      const Target target = make_target(dir, kind);
      const Tree before = snapshot(dir.path());
      key_file_faults::reset();
      key_file_faults::set_fault(fault);
      key_file_faults::set_write_limit(write_limit);
      EXPECT_EQ(write_key(target.path), 1) << what;
      ASSERT_GE(count(key_file_faults::calls(), fault.step), fault.nth) << what << ": the step was never taken";
      if (after_rename(fault.step) && fault.step != Step::rename) {
        // The folder's sync comes after the rename: the new text is there, but not for sure.
        expect_replaced(before, snapshot(dir.path()), dir, target, what);
      } else {
        EXPECT_EQ(snapshot(dir.path()), before) << what;
      }
    }
  }
}

TEST_F(KeyFileReplace, AKillAtAnyStepLeavesTheOldFileOrTheNewOneWhole) {
  for (const char* kind : kKinds) {
    std::vector<Step> steps;
    {
      ScratchDir dir;
      steps = steps_for(make_target(dir, kind));
    }
    for (Step step : steps) {
      const std::string what = std::string(kind) + ", killed in " + key_file_faults::step_name(step);
      ScratchDir dir;
      const Target target = make_target(dir, kind);
      const Tree before = snapshot(dir.path());
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        key_file_faults::reset();
        key_file_faults::set_fault(Fault{step, 1, Action::stop});
        _exit(write_key(target.path) == 0 ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what << ": not killed, status " << status;

      Tree after = snapshot(dir.path());
      // The one thing a kill may leave: the new file, private or with the old file's mode by
      // then, holding part of the new text.
      const std::string target_name = fs::path(target.file).filename().string();
      for (auto it = after.begin(); it != after.end();) {
        if (before.count(it->first) == 0 && is_new_file_of(it->first, target_name)) {
          const int mode = static_cast<int>(it->second.mode & 07777);
          EXPECT_TRUE(mode == 0600 || mode == target.mode) << what << ": " << it->first << std::oct << " " << mode;
          EXPECT_EQ(std::string(kText).substr(0, it->second.contents.size()), it->second.contents) << what;
          it = after.erase(it);
        } else {
          ++it;
        }
      }
      if (after_rename(step)) {
        expect_replaced(before, after, dir, target, what);
      } else {
        EXPECT_EQ(after, before) << what;
      }
    }
  }
}

TEST_F(KeyFileReplace, NewFileNamesTakenByOtherRunsAreLeftToThem) {
  for (int taken : {3, 1000}) {
    ScratchDir dir;
    const Target target = make_target(dir, "regular");
    std::vector<std::string> names;
    key_file_faults::set_before_create([&](int folder, const char* name) {
      names.push_back(name);
      if (static_cast<int>(names.size()) > taken) return;
      // Another run's new file, made just before this run tries the name.
      int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
      ASSERT_GE(fd, 0) << name;
      ASSERT_EQ(write(fd, "other", 5), 5);
      close(fd);
    });
    const Tree before = snapshot(dir.path());
    const int status = write_key(target.path);
    const Tree after = snapshot(dir.path());
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size()) << "a name was tried twice";
    for (const std::string& name : names) EXPECT_TRUE(is_new_file_of(name, "k.key")) << name;
    for (int i = 0; i < taken && i < static_cast<int>(names.size()); ++i)
      EXPECT_EQ(test_files::read_file(dir.file(names[i])), "other") << "another run's file was touched";
    if (taken == 3) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(names.size(), 4u);
      EXPECT_EQ(test_files::read_file(target.file), kText);
    } else {
      // Every name taken: the writer gives up after a bounded number of tries.
      EXPECT_EQ(status, 1);
      EXPECT_LT(names.size(), 1000u);
      EXPECT_EQ(after.at("k.key"), before.at("k.key"));
    }
  }
}

// Runs `body` in a child process as the user and group nobody (65534), and returns its exit
// status; the test's process keeps its privileges.
int as_nobody(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `body` run by a process without privilege: this one, or, under root, a child as nobody.
int unprivileged(const std::function<int()>& body) { return geteuid() == 0 ? as_nobody(body) : body(); }

TEST_F(KeyFileReplace, LinkLoopsAndUnwritableFilesAreRefusedUntouched) {
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  fs::create_symlink("b", dir.file("a"));
  fs::create_symlink("a", dir.file("b"));
  test_files::write_file(dir.file("read-only.key"), kOldText);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir.file("read-only.key").c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(dir.file("read-only.key").c_str(), 0400), 0);
  const Tree before = snapshot(dir.path());
  EXPECT_EQ(write_key(dir.file("a")), 1) << "a loop of links";
  // Its own file, in a folder where it may replace files all the same.
  EXPECT_EQ(unprivileged([&] { return write_key(dir.file("read-only.key")); }), 1) << "a file it may not write";
  EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(KeyFileReplace, OwnerAndGroupCarryOverWhereTheProcessMaySetThem) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the old file another owner and to drop to nobody";
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  test_files::write_file(dir.file("k.key"), kOldText);
  ASSERT_EQ(chown(dir.file("k.key").c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(dir.file("k.key").c_str(), 0640), 0);
  ASSERT_EQ(write_key(dir.file("k.key")), 0);
  struct stat info;
  ASSERT_EQ(stat(dir.file("k.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 4322u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(test_files::read_file(dir.file("k.key")), kText);

  // A process that may set neither still replaces a file it may write: the new file is its own.
  test_files::write_file(dir.file("shared.key"), kOldText);
  ASSERT_EQ(chmod(dir.file("shared.key").c_str(), 0666), 0);
  EXPECT_EQ(as_nobody([&] { return write_key(dir.file("shared.key")); }), 0);
  ASSERT_EQ(stat(dir.file("shared.key").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 65534u);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
  EXPECT_EQ(test_files::read_file(dir.file("shared.key")), kText);
}

TEST_F(KeyFileReplace, AFifoIsWrittenInPlace) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.file("k.fifo").c_str(), 0600), 0);
  // A reader that is there before the writer, so that neither waits for the other.
  const int reader = open(dir.file("k.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(write_key(dir.file("k.fifo")), 0);
  char received[64] = {};
  EXPECT_EQ(read(reader, received, sizeof received - 1), 32);
  close(reader);
  EXPECT_STREQ(received, kText);
  struct stat info;
  ASSERT_EQ(lstat(dir.file("k.fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  const auto calls = key_file_faults::calls();
  EXPECT_EQ(count(calls, Step::open_in_place), 1);
  EXPECT_EQ(count(calls, Step::create), 0);
  EXPECT_EQ(count(calls, Step::rename), 0);
}

}  // namespace
