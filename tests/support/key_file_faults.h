// A scripted file system under the key file writer. A program linked with key_file_faults.cpp
// defines the writer's calls (key_file_io in keys/key_file.h) itself: each goes to the system
// until the script says that one of them fails, or that the process is killed in it.
#ifndef TZ_TESTS_SUPPORT_KEY_FILE_FAULTS_H
#define TZ_TESTS_SUPPORT_KEY_FILE_FAULTS_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace key_file_faults {

// The writer's steps, told apart by call and by what the call is given: `create` is the
// exclusive creation of the new file, `fsync_file` the sync of the file written, `fsync_folder`
// any other sync.
enum class Step { create, open_in_place, write, fchown, fchmod, fsync_file, close, rename, fsync_folder };
const char* step_name(Step step);

enum class Action {
  fail,  // the call does nothing and fails with `error`
  stop,  // the call is made (a write only halfway) and the process is killed with SIGKILL in it
};

struct Fault {
  Step step;
  int nth = 1;  // the fault strikes the nth call of the step; the others go through
  Action action = Action::fail;
  int error = 5;  // EIO
};

// The script of this process. Without one set here, the TZ_KEY_FILE_FAULT environment variable
// gives it as "<step> <nth> fail <errno>" or "<step> <nth> stop" (step as step_name gives it);
// without either, nothing fails.
void set_fault(std::optional<Fault> fault);
// When set, every write puts at most this many bytes, as a file system may.
void set_write_limit(std::size_t bytes);
// Called with the folder and the name before each creation of a new file is tried.
void set_before_create(std::function<void(int folder, const char* name)> hook);

// The steps taken since the last reset, in order, and the names the creations tried.
struct Call {
  Step step;
  std::string name;  // of create, open_in_place and rename (the name renamed from)
};
std::vector<Call> calls();
// Forgets the calls, the fault, the write limit and the hook.
void reset();

}  // namespace key_file_faults

#endif
