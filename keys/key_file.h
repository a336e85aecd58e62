// The key file's replacement on disk. Internal to the library.
#ifndef TZ_KEYS_KEY_FILE_H
#define TZ_KEYS_KEY_FILE_H

#include <sys/types.h>

#include <cstddef>

// Puts the `length` bytes of `text` into the file `path` names so that a crash, a kill or a
// failed write leaves either the old file whole or the new one whole. A regular file, or one
// that does not exist yet, is replaced: the text goes to a new file created exclusively in the
// same folder (mode 0600, a fresh random name, tried again when the name is taken), which is
// given the old file's mode (and owner and group, where the process may set them), synced,
// renamed over `path`, and the folder synced. A symbolic link stays a link: the file it finally
// points to is the one replaced. An existing file of another kind (a device, a FIFO) is written
// in place. An existing regular file the process may not write is refused, as opening it would
// be. Returns 0 when the text reached the file, 1 otherwise; every failure before the rename
// removes the new file and leaves `path` as it was. A failure of the folder's sync after the
// rename also gives 1: the file then holds the new text, which a crash of the system may undo.
int write_key_file(const char* path, const char* text, std::size_t length);

// The calls through which write_key_file changes the file system. They sit alone in
// key_file_io.cpp, a link-time seam as entropy_clock is: a program that defines all of them
// itself (the tests do, to fail or stop the writer at any step) replaces the library's.
namespace key_file_io {
int open_at(int folder, const char* name, int flags, mode_t mode);
ssize_t write(int fd, const void* data, std::size_t length);
int fchown(int fd, uid_t owner, gid_t group);
int fchmod(int fd, mode_t mode);
int fsync(int fd);
int close(int fd);
int rename_at(int folder, const char* from, const char* to);
}  // namespace key_file_io

#endif
