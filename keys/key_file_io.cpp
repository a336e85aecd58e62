// The key file writer's system calls, and nothing else: the archive member a program replaces
// when it defines them itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "keys/key_file.h"

namespace key_file_io {

int open_at(int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); }
ssize_t write(int fd, const void* data, std::size_t length) { return ::write(fd, data, length); }
int fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int fsync(int fd) { return ::fsync(fd); }
int close(int fd) { return ::close(fd); }
int rename_at(int folder, const char* from, const char* to) { return ::renameat(folder, from, folder, to); }

}  // namespace key_file_io
