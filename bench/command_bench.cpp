// The whole command, as a user runs it: process start, catalog, key generation and key file.
// Its floor is the generator's wait for some 115 to 120 steps of the millisecond clock.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace {

void BM_Command(benchmark::State& state) {
  const std::string program = std::string(TZ_BINARY_DIR) + "/bin/tzqel-cdsso-key-gen";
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
BENCHMARK(BM_Command)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
