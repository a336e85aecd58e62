/*
 * Stands between the key file writer and the system calls, so that a test can make a chosen call
 * fail or kill the process in it. Each key_file_io function works out its step and hands faulted a
 * lambda with the real call; faulted logs and counts the step, and unless the fault strikes, the
 * function then makes the call itself. All of them share the one Script that script() returns,
 * which the setters fill and reset clears.
 */
#include "support/key_file_faults.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

#include "keys/key_file.h"

namespace key_file_faults {
namespace {

const std::pair<Step, const char*> kStepNames[] = {
    {Step::create, "create"}, {Step::open_in_place, "open_in_place"}, {Step::write, "write"},
    {Step::fchown, "fchown"}, {Step::fchmod, "fchmod"}, {Step::fsync_file, "fsync_file"},
    {Step::close, "close"}, {Step::rename, "rename"}, {Step::fsync_folder, "fsync_folder"},
};

struct Script {
  std::optional<Fault> fault;
  // True until the first script() call, which reads the variable once; a fault set from code
  // therefore replaces the one from the environment.
  bool from_environment = true;
  // 0 means no limit.
  std::size_t write_limit = 0;
  std::function<void(int, const char*)> before_create;
  std::map<Step, int> counts;
  std::vector<Call> calls;
  std::vector<int> files;  // descriptors of the files the writer opened and has not closed
};

Script& script() {
  static Script instance;
  if (instance.from_environment) {
    instance.from_environment = false;
    const char* text = std::getenv("TZ_KEY_FILE_FAULT");
    std::istringstream in(text != nullptr ? text : "");
    std::string step, action;
    Fault fault{Step::create};
    // Takes effect only when step, number and action can all be read: "write 2 fail 28" makes the
    // second write fail with errno 28. A stop needs no errno, so the last read may find nothing.
    if (in >> step >> fault.nth >> action) {
      for (const auto& [value, name] : kStepNames)
        if (step == name) fault.step = value;
      fault.action = action == "stop" ? Action::stop : Action::fail;
      in >> fault.error;
      instance.fault = fault;
    }
  }
  return instance;
}

bool is_file(int fd) {
  const auto& files = script().files;
  return std::find(files.begin(), files.end(), fd) != files.end();
}

// Counts the call. True when the script makes it fail (errno set); a stop runs `call` and kills
// the process before it returns.
template <typename Call_>
bool faulted(Step step, const std::string& name, Call_ call) {
  Script& s = script();
  s.calls.push_back({step, name});
  const int n = ++s.counts[step];
  // Counts start at 1 and go on after a hit, so a fault with nth 2 lets the first call through,
  // strikes the second and spares the third.
  if (!s.fault || s.fault->step != step || s.fault->nth != n) return false;
  if (s.fault->action == Action::fail) {
    errno = s.fault->error;
    return true;
  }
  call();
  kill(getpid(), SIGKILL);
  // Keeps this thread from returning to the writer should the signal not have taken effect yet.
  for (;;) pause();
}

}  // namespace

const char* step_name(Step step) {
  for (const auto& [value, name] : kStepNames)
    if (value == step) return name;
  return "?";
}

void set_fault(std::optional<Fault> fault) {
  script().fault = fault;
}
void set_write_limit(std::size_t bytes) { script().write_limit = bytes; }
void set_before_create(std::function<void(int folder, const char* name)> hook) {
  script().before_create = std::move(hook);
}
std::vector<Call> calls() { return script().calls; }

// Going through script() uses up the environment's fault as well, so after a reset nothing fails
// until a new fault is set.
void reset() {
  Script& s = script();
  s.fault.reset();
  s.write_limit = 0;
  s.before_create = nullptr;
  s.counts.clear();
  s.calls.clear();
  s.files.clear();
}

}  // namespace key_file_faults

namespace key_file_io {

using key_file_faults::Step;
using key_file_faults::script;

int open_at(int folder, const char* name, int flags, mode_t mode) {
  const Step step = (flags & O_CREAT) != 0 ? Step::create : Step::open_in_place;
  // Runs before the call is counted or tried, so the hook can still change what the creation finds
  // in the folder.
  if (step == Step::create && script().before_create) script().before_create(folder, name);
  if (key_file_faults::faulted(step, name, [&] { ::openat(folder, name, flags, mode); })) return -1;
  const int fd = ::openat(folder, name, flags, mode);
  if (fd >= 0) script().files.push_back(fd);
  return fd;
}

ssize_t write(int fd, const void* data, std::size_t length) {
  const std::size_t limit = script().write_limit;
  // The limit applies before a stop halves the length: with limit 10, a write of 100 bytes puts
  // 10, or 5 when killed in it.
  if (limit != 0 && length > limit) length = limit;
  if (key_file_faults::faulted(Step::write, "", [&] { (void)!::write(fd, data, length / 2); })) return -1;
  return ::write(fd, data, length);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (key_file_faults::faulted(Step::fchown, "", [&] { (void)!::fchown(fd, owner, group); })) return -1;
  return ::fchown(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
  if (key_file_faults::faulted(Step::fchmod, "", [&] { ::fchmod(fd, mode); })) return -1;
  return ::fchmod(fd, mode);
}

int fsync(int fd) {
  // Both syncs are the same call, so only the list of descriptors kept by open_at and close tells
  // them apart.
  const Step step = key_file_faults::is_file(fd) ? Step::fsync_file : Step::fsync_folder;
  if (key_file_faults::faulted(step, "", [&] { ::fsync(fd); })) return -1;
  return ::fsync(fd);
}

int close(int fd) {
  auto& files = script().files;
  // Forgotten before the close, since the system may give the same number to the next descriptor
  // opened, perhaps a folder's.
  files.erase(std::remove(files.begin(), files.end(), fd), files.end());
  // A close that fails has closed the descriptor all the same.
  const bool failed = key_file_faults::faulted(Step::close, "", [&] { ::close(fd); });
  const int result = ::close(fd);
  return failed ? -1 : result;
}

int rename_at(int folder, const char* from, const char* to) {
  if (key_file_faults::faulted(Step::rename, from, [&] { ::renameat(folder, from, folder, to); })) return -1;
  return ::renameat(folder, from, folder, to);
}

}  // namespace key_file_io
