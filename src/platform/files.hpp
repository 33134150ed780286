// File status and permissions.
#pragma once

#include <string>

namespace vorn::platform {

// True when anything of that name exists, a dangling symbolic link included.
bool pathexists(const std::string& path);

// True when path names the very file open on fd (same device and inode).
bool samefile(int fd, const std::string& path);

// True when the two descriptors are open on the very same file.
bool samefiles(int a, int b);

// The size of the regular file open on fd; -1 when it is something else (a pipe, a device)
// or its status cannot be read.
long long regularsize(int fd);

// Permission bits (mode AND 0777) of the file open on fd; 0 when its status cannot be read.
unsigned permissionbits(int fd);

// Gives the file open on fd the permission bits mode AND 0777, but only when it is a regular
// file: a device or FIFO that output was sent to keeps its own permissions. Returns false
// with errno set when the change fails.
bool applypermissions(int fd, unsigned mode);

}  // namespace vorn::platform
