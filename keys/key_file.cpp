// Replacing the key file. Every plug-in that shares sign-on holds a copy of the one key, so a
// key file left empty or half written by a crash, a kill or a full disk loses sign-on on every
// server until a new key is copied everywhere. The text therefore never goes into the old file:
// it goes into a new one beside it, which takes the old one's place by rename only once it is
// whole and on disk.
#include "keys/key_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

// Symbolic links followed before giving up, as the system itself does (ELOOP).
constexpr int kLinkLimit = 40;
// Names tried for the new file. One is taken only by another run or by what a killed run left,
// so a second try is rare and a hundredth means something else is wrong.
constexpr int kNameTries = 100;
// The new file is ".<name>.<12 random characters>.tmp", the name cut to 200 bytes so that the
// whole stays within the 255 a name may have.
constexpr std::size_t kNameKept = 200;
constexpr std::size_t kSuffixLength = 12;
constexpr char kSuffixEnd[] = ".tmp";
constexpr std::size_t kTempNameSize = 1 + kNameKept + 1 + kSuffixLength + sizeof kSuffixEnd;

// Where the text goes: a name in an open folder, and what is there now.
struct Target {
  int folder = -1;
  char name[PATH_MAX];
  bool exists = false;
  struct stat info;
};

// Splits `path` (changed in place) into folder and name, opens the folder relative to `from`,
// and makes them the target's. False, the target unchanged, when the name is empty ("a/", "/")
// or the folder cannot be opened.
bool enter(int from, char* path, Target* target) {
  char* slash = std::strrchr(path, '/');
  const char* folder = ".";
  const char* name = path;
  if (slash != nullptr) {
    name = slash + 1;
    if (slash == path) {
      folder = "/";
    } else {
      *slash = '\0';
      folder = path;
    }
  }
  if (*name == '\0') return false;
  const int fd = openat(from, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (target->folder >= 0) close(target->folder);
  target->folder = fd;
  std::memmove(target->name, name, std::strlen(name) + 1);
  return true;
}

// Follows `path` through symbolic links to the name that holds, or will hold, the text. True
// with the target's folder open (the caller closes it) and `exists` and `info` telling what is
// there; false after a lookup fails or kLinkLimit links, the folder possibly open all the same.
bool find_target(const char* path, Target* target) {
  char buffer[PATH_MAX];
  const std::size_t length = std::strlen(path);
  if (length == 0 || length >= sizeof buffer) return false;
  std::memcpy(buffer, path, length + 1);
  if (!enter(AT_FDCWD, buffer, target)) return false;
  for (int links = 0;; ++links) {
    if (fstatat(target->folder, target->name, &target->info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISLNK(target->info.st_mode)) {
      target->exists = true;
      return true;
    }
    if (links == kLinkLimit) return false;
    // A link's text is relative to the link's own folder, which is the target's folder now.
    const ssize_t link_length = readlinkat(target->folder, target->name, buffer, sizeof buffer - 1);
    if (link_length <= 0) return false;
    buffer[link_length] = '\0';
    if (!enter(target->folder, buffer, target)) return false;
  }
}

bool write_all(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    const ssize_t written = key_file_io::write(fd, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// A device or a FIFO cannot be replaced by a file: it gets the text as it is.
int write_in_place(const Target& target, const char* text, std::size_t length) {
  const int fd = key_file_io::open_at(target.folder, target.name, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return 1;
  const bool written = write_all(fd, text, length);
  const bool closed = key_file_io::close(fd) == 0;
  return written && closed ? 0 : 1;
}

// The new file's name for the given try. The random characters come from the system's
// generator; without it, from the process, the time and the try, which differ between runs all
// the same. The name is no secret: exclusive creation, not the name, keeps runs apart.
void temp_name(const char* name, int attempt, char* out) {
  uint8_t random[kSuffixLength];
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mix = (uint64_t{static_cast<uint32_t>(getpid())} << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
                   (static_cast<uint64_t>(now.tv_sec) << 20) ^ static_cast<uint64_t>(attempt);
    for (uint8_t& byte : random) {
      mix = mix * 6364136223846793005u + 1442695040888963407u;
      byte = static_cast<uint8_t>(mix >> 56);
    }
  }
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::size_t kept = std::strlen(name);
  if (kept > kNameKept) kept = kNameKept;
  char* p = out;
  *p++ = '.';
  std::memcpy(p, name, kept);
  p += kept;
  *p++ = '.';
  for (uint8_t byte : random) *p++ = kAlphabet[byte & 31];
  std::memcpy(p, kSuffixEnd, sizeof kSuffixEnd);
}

// Gives the new file the old one's owner and group where the process may set them (the owner
// only with privilege, the group only one of the process's own; an unmapped ID not at all),
// then its mode: after the owner, whose change may clear the set-ID bits.
bool carry_over(int fd, const struct stat& old) {
  const auto may_not = [] { return errno == EPERM || errno == EINVAL; };
  if (key_file_io::fchown(fd, old.st_uid, old.st_gid) != 0) {
    if (!may_not()) return false;
    if (key_file_io::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 && !may_not()) return false;
  }
  return key_file_io::fchmod(fd, old.st_mode & 07777) == 0;
}

int replace(const Target& target, const char* text, std::size_t length) {
  // A file the process may not write stays as it is, as it did when it was opened for writing.
  if (target.exists && faccessat(target.folder, target.name, W_OK, AT_EACCESS) != 0) return 1;
  char temp[kTempNameSize];
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < kNameTries; ++attempt) {
    temp_name(target.name, attempt, temp);
    fd = key_file_io::open_at(target.folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              S_IRUSR | S_IWUSR);
    if (fd < 0 && errno != EEXIST) return 1;
  }
  if (fd < 0) return 1;
  bool whole = write_all(fd, text, length) && (!target.exists || carry_over(fd, target.info)) &&
               key_file_io::fsync(fd) == 0;
  const bool closed = key_file_io::close(fd) == 0;
  whole = whole && closed && key_file_io::rename_at(target.folder, temp, target.name) == 0;
  if (!whole) {
    unlinkat(target.folder, temp, 0);
    return 1;
  }
  // The rename itself reaches the disk only with the folder.
  return key_file_io::fsync(target.folder) == 0 ? 0 : 1;
}

}  // namespace

int write_key_file(const char* path, const char* text, std::size_t length) {
  Target target;
  int status = 1;
  if (find_target(path, &target)) {
    const bool in_place = target.exists && !S_ISREG(target.info.st_mode);
    status = in_place ? write_in_place(target, text, length) : replace(target, text, length);
  }
  if (target.folder >= 0) close(target.folder);
  return status;
}
