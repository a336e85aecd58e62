// The command as a user runs it: the real program, the real stand-in libraries and catalog.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

using test_files::ScratchDir;

const std::string kBin = std::string(TZ_BINARY_DIR) + "/bin/";
const std::string kProgram = kBin + "tzqel-cdsso-key-gen";
const char kUsage[] = "Usage: tzqel-cdsso-key-gen <file name>\n";
// Has no newline at its end, and the test compares the whole of standard error with it, so adding
// one to the program's message would fail.
const char kCatalogError[] = "INTERNAL ERROR: Could not load message catalog";

// A status of -1 also stands for death by a signal and for a run whose pipes could not be made.
struct Outcome {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
  double seconds = 0;
};

// Runs `program` with `args` in `cwd`, with NLSPATH set as given (unset when nullopt) and the
// variables of `environment` added.
Outcome run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
        std::optional<std::string> nlspath = std::nullopt,
        const std::map<std::string, std::string>& environment = {}) {
  // The command runs as this test does: under the emulator of a cross build, if there is one.
  std::vector<std::string> words;
  std::istringstream emulator(TZ_EMULATOR);
  for (std::string word; emulator >> word;) words.push_back(word);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into the strings of `words`, so that vector must not change from here
  // until exec. execvp needs the null at the end.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // The child puts the pipes in place of its standard output and error, then sets directory and
    // environment before exec, so the test process keeps its own. It leaves with _exit, which does
    // not flush the output buffers copied from the parent a second time. Status 126 means that the
    // directory could not be entered, 127 that the program could not be started.
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (nlspath) setenv("NLSPATH", nlspath->c_str(), 1);
    else unsetenv("NLSPATH");
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop its copies of the write ends; while one is open, the reads below would
  // never see the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  Outcome result;
  // Both pipes are watched together. Reading one to its end first could block for good if the
  // child filled the other and waited for room.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    // The 30 seconds start anew at each poll, so they limit the silence between outputs and not
    // the whole run.
    if (poll(fds, 2, 30000) <= 0) {  // a hang: give up on it
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        // Reached at end of file and on a read error. poll ignores a negative descriptor and
        // reports no events for it, so the other pipe can go on alone.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // Only a run that was given up still has pipes open here.
  for (auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int wait_status = 0;
  // Collects the child in every case, a killed one included, so that none stays behind as a
  // zombie. A killed child leaves the status at -1.
  waitpid(pid, &wait_status, 0);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  return result;
}

// Everything in `dir`, by name.
std::vector<std::string> listing(const std::string& dir) {
  // The directory iterator promises no order, so compare the result only when it holds at most one
  // name, or sort it first.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  return names;
}

// Checks a failed run as a whole: exit status 1, nothing on standard output and a single line on
// standard error. The line is searched and not compared in full because it begins with the time,
// which differs from run to run.
void expect_error_record(const Outcome& r, const std::string& insert) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(" 0x35F022E4 ERROR: The key file \"" + insert + "\" could not be created or written"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(Command, PrintsUsageForAnythingButOneFileName) {
  ScratchDir dir;
  // No argument, the exact word "-?", and two arguments in either kind, so "-?" does not turn a
  // second word into a file name.
  const std::vector<std::string> cases[] = {{}, {"-?"}, {"a.key", "b.key"}, {"-?", "a.key"}};
  for (const auto& args : cases) {
    Outcome r = run(kProgram, args, dir.path());
    EXPECT_EQ(r.status, 1) << args.size() << " arguments";
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(listing(dir.path()).empty()) << "no file, not even one named -?";
}

TEST(Command, CatalogErrorComesBeforeTheArgumentsAreLookedAt) {
  // NLSPATH leads into an empty folder, and while it is set the catalog beside the program is not
  // tried, so the load must fail. Both a usage request and a good file name then have to give the
  // same error.
  ScratchDir dir, empty;
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-?"}, {"k.key"}}) {
    Outcome r = run(kProgram, args, dir.path(), empty.path() + "/%N.cat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kCatalogError);
  }
  EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(Command, WritesAFreshPrivateKeyFileSilently) {
  ScratchDir dir;
  Outcome first = run(kProgram, {"cdsso.key"}, dir.path());
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err, "");
  auto text = test_files::read_file(dir.file("cdsso.key"));
  ASSERT_TRUE(text.has_value());
  // 24 bytes encode to 4 * 24 / 3 = 32 characters, with no padding and no newline after them.
  EXPECT_EQ(text->size(), 32u) << *text;
  auto key = test_files::base64_decode(*text);
  ASSERT_TRUE(key.has_value()) << *text;
  EXPECT_EQ(key->size(), 24u);
  // The mask keeps the bits of group and others, all of which must be clear.
  EXPECT_EQ(test_files::file_mode(dir.file("cdsso.key")) & 0077, 0);

  // Run again over the same file: replaced whole, by a different key.
  test_files::write_file(dir.file("cdsso.key"), std::string(200, 'x'));
  // The 200 characters put there first are longer than a key, so a write that did not drop the old
  // content would show in the size.
  Outcome second = run(kProgram, {"cdsso.key"}, dir.path());
  EXPECT_EQ(second.status, 0);
  auto again = test_files::read_file(dir.file("cdsso.key"));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->size(), 32u);
  EXPECT_NE(*again, *text);
}

TEST(Command, OptionLikeWordsAreFileNames) {
  ScratchDir dir;
  for (const char* name : {"-?x", "-h", "--help", "?"}) {
    Outcome r = run(kProgram, {name}, dir.path());
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(test_files::read_file(dir.file(name)).value_or("").size(), 32u) << name;
  }
}

TEST(Command, RecordsOneErrorWhenTheFileCannotBeWritten) {
  ScratchDir dir;
  // A folder that does not exist, an empty name, and a device whose writes fail for lack of space.
  // The insert must repeat the name just as it was given.
  expect_error_record(run(kProgram, {"missing/cdsso.key"}, dir.path()), "missing/cdsso.key");
  expect_error_record(run(kProgram, {""}, dir.path()), "");
  expect_error_record(run(kProgram, {"/dev/full"}, dir.path()), "/dev/full");
  EXPECT_TRUE(listing(dir.path()).empty());
}

TEST(Command, AnExistingKeyOutlivesAFailedOrKilledWrite) {
  // The command with its key file writer's calls scripted: a full disk at the first write, a
  // rename that fails, and a kill halfway through the write.
  const std::string program = kBin + "tzqel-cdsso-key-gen-key-file-faults";
  const char kOldKey[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX";
  for (const char* fault : {"write 1 fail 28", "rename 1 fail 5", "write 1 stop"}) {
    ScratchDir dir;
    test_files::write_file(dir.file("cdsso.key"), kOldKey);
    Outcome r = run(program, {"cdsso.key"}, dir.path(), std::nullopt, {{"TZ_KEY_FILE_FAULT", fault}});
    EXPECT_EQ(test_files::read_file(dir.file("cdsso.key")), kOldKey) << fault;
    // A killed process can clean nothing up and records no error, so for this fault only the old
    // key and the abnormal end are checked.
    if (std::string(fault).find("stop") != std::string::npos) {
      EXPECT_EQ(r.status, -1) << fault << ": the command was not killed";
    } else {
      expect_error_record(r, "cdsso.key");
      EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"cdsso.key"}) << fault << ": the new file is left";
    }
  }
}

TEST(Command, GivesUpOnABrokenClockInsteadOfHanging) {
  // "steady" moves one unit every 5 reads: it fails the health tests, where it once gave a key
  // that anyone could reproduce.
  ScratchDir dir;
  for (const char* clock : {"still", "racing", "steady"}) {
    Outcome r = run(kBin + "tzqel-cdsso-key-gen-clock-" + clock, {"cdsso.key"}, dir.path());
    expect_error_record(r, "cdsso.key");
    // Stays below the 30 second limit in run, so a command that was killed for hanging cannot pass
    // as one that gave up by itself.
    EXPECT_LT(r.seconds, 20.0) << clock;
    EXPECT_FALSE(test_files::exists(dir.file("cdsso.key"))) << "no file is opened after a failed generate";
  }
}

// The counterpart of the broken clocks: this one holds its values for 18, 21, 24, 27, 30, 33 and
// then 20 reads, and that variation must be enough to get a key.
TEST(Command, WritesAKeyFromAJitteryClock) {
  ScratchDir dir;
  Outcome r = run(kBin + "tzqel-cdsso-key-gen-clock-jittery", {"cdsso.key"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto text = test_files::read_file(dir.file("cdsso.key"));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(test_files::base64_decode(*text).value_or(std::vector<uint8_t>{}).size(), 24u) << *text;
}

}  // namespace
