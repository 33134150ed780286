// File status and permissions.
#pragma once

#include <string>

namespace vorn::platform {

// True when anything of that name exists, a dangling symbolic link included.
bool pathexists(const std::string& path);

// True when path names a directory itself (not a link to one).
bool isdirectory(const std::string& path);

// True when path names the very file open on fd (same device and inode).
bool samefile(int fd, const std::string& path);

// The size of the regular file open on fd; -1 when it is something else (a pipe, a device)
// or its status cannot be read.
long long regularsize(int fd);

// Permission bits (mode AND 0777) of the file open on fd; 0 when its status cannot be read.
unsigned permissionbits(int fd);

// Gives the file open on fd the permission bits mode AND 0777, but only when it is a regular
// file: a device or FIFO that output was sent to keeps its own permissions. Returns false
// with errno set when the change fails.
bool applypermissions(int fd, unsigned mode);

// The permission bits a new file gets from this process: 0666 less the umask.
unsigned defaultpermissions();

// Creates a new, empty file of a name of its own in the current folder, for output that is
// renamed onto its real name when done: O_EXCL, so no file, link or device standing there is
// ever written through. Returns the descriptor and sets name, or -1 with errno set.
int createtemporary(std::string& name);

// Renames from onto to. With noreplace nothing standing under `to` is replaced: false with
// EEXIST then (atomic where the filesystem can do it, else by link and unlink). Returns false
// with errno set on failure.
bool placefile(const std::string& from, const std::string& to, bool noreplace);

// Until forgotten, SIGINT, SIGTERM and SIGHUP remove the file `name` before they end the
// process, so an interrupted run leaves no temporary file behind.
void removeonsignal(const std::string& name);
void forgetonsignal();

}  // namespace vorn::platform
