// The whole command, as a user runs it: process start, catalog, key generation and key file.
// Its floor is the generator's wait for some 115 to 120 steps of the millisecond clock.
// TZ_BENCH_OTHER_COMMAND=<another build's tzqel-cdsso-key-gen> runs that one beside it, in
// the same run (BM_OtherCommand), to compare two versions.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

void run_command(benchmark::State& state, const std::string& program) {
  char key_file[] = "/tmp/tz-bench-key-XXXXXX";
  int fd = mkstemp(key_file);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  close(fd);
  char* argv[] = {const_cast<char*>(program.c_str()), key_file, nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start the command");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the command failed");
      break;
    }
  }
  std::remove(key_file);
}
void add(const char* name, const std::string& program) {
  benchmark::RegisterBenchmark(name, run_command, program)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(10)
      ->Repetitions(5);
}

}  // namespace

int main(int argc, char** argv) {
  add("BM_Command", std::string(TZ_BINARY_DIR) + "/bin/tzqel-cdsso-key-gen");
  if (const char* other = std::getenv("TZ_BENCH_OTHER_COMMAND")) add("BM_OtherCommand", other);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
