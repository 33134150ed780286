// File status and permissions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vorn::platform {

// What one fstat or stat tells about a file, kept so that nothing asks twice.
struct filestatus {
  bool known = false;  // false when the status could not be read (errno then in error)
  int error = 0;
  bool regular = false;
  bool directory = false;
  bool symlink = false;      // only from lstatus
  bool pipe = false;         // a FIFO or a socket
  long long size = -1;       // -1 unless regular
  unsigned permissions = 0;  // mode AND 0777
  std::uint64_t device = 0, inode = 0;
  // True when both name the very same existing file.
  bool same(const filestatus& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};
filestatus statusof(int fd);
filestatus statusof(const std::string& path);   // through links
filestatus lstatusof(const std::string& path);  // the name itself
// The status of standard output, read once per process.
const filestatus& standardoutput();

// True when anything of that name exists, a dangling symbolic link included.
bool pathexists(const std::string& path);

// True when path names a regular file (through links).
bool isregularfile(const std::string& path);
// True when two paths name the very same existing file (through links).
bool samepath(const std::string& a, const std::string& b);
// True when two descriptors are open on the very same file.
bool sameopenfile(int a, int b);

// Reads n bytes at offset `at` of fd, fewer only at the file's end; err gets the errno of a
// failed read (it is left alone otherwise).
size_t readat(int fd, char* dst, size_t n, std::uint64_t at, int& err);

// Gives a regular file of our own making (a temporary file) the permission bits mode AND 0777.
bool setpermissions(int fd, unsigned mode);

// Reserves room on the disk for the `bytes` from offset `from` of a new file open on fd,
// without changing its size, so writes then fill space already found instead of finding it
// page by page. Nothing where the filesystem cannot (false then).
bool reservespace(int fd, std::uint64_t from, std::uint64_t bytes);
// Gives back what reservespace kept beyond the file's `size` bytes. False with errno set.
bool releasebeyond(int fd, std::uint64_t size);

// The permission bits a new file gets from this process: 0666 less the umask. Safe on any
// thread at any time: the umask is read as the kernel shows it, without being changed (where it
// cannot be, it is set for a moment to one that keeps other users from a file made meanwhile).
unsigned defaultpermissions();
// From now on defaultpermissions reads the umask by setting it and setting it back, two calls
// and no file to open, for a process that asks on one thread only while no other thread makes a
// file: the command line, which asks before any thread of its own starts.
void umaskreadbysetting();

// Creates a new, empty file in `folder` (the current one by default) for output that takes its
// real name when done, in that folder: unnamed (O_TMPFILE) where the filesystem allows, so nothing
// is left behind even when the process is killed, name then empty; else of a name of its own, set
// in name, made with O_EXCL, so no file, link or device standing there is ever written through.
// Open for reading too, so what was written can be read back. Returns the descriptor, or -1 with
// errno set.
int createtemporary(std::string& name, const std::string& folder = ".");

// Renames from onto to. With noreplace nothing standing under `to` is replaced: false with
// EEXIST then (atomic where the filesystem can do it, else by link and unlink). Returns false
// with errno set on failure.
bool placefile(const std::string& from, const std::string& to, bool noreplace);

// Gives the file createtemporary made (fd, and the name it set) the name `to`, as placefile
// does; the file must still be open. name is cleared once it is placed. standing: something
// stood under `to` when the run looked, so a link to the name alone is not tried first.
bool placetemporary(int fd, std::string& name, const std::string& to, bool noreplace,
                    bool standing = false);

// The signals that end the process by default and can be caught, the real-time ones
// included: each must leave nothing behind and the terminal as it was.
std::span<const int> terminatingsignals();

// Until forgotten, every terminating signal (terminatingsignals) removes the file `name`
// before it ends the process, so an interrupted run leaves no temporary file behind. The
// handlers are installed at the first call only: later files of the run just change the name.
void removeonsignal(const std::string& name);
void forgetonsignal();

// The same for every file of a set that waits to be placed whole (a split encode's parts,
// each under a name of its own until all are written): until forgotten, a terminating signal
// removes them all.
void removestagedonsignal(const std::string& name);
void forgetstaged();

}  // namespace vorn::platform
