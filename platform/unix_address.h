// Binding and connecting Unix sockets at paths of any length. A socket's
// address holds at most 107 bytes of path, and a folder under a long HOME,
// TMPDIR or vault path passes that easily. A longer path is reached through
// an O_PATH handle on its folder, as /proc/self/fd/N/<name>, which the kernel
// resolves as it would the folder's own path: the socket's name is never cut
// and no other folder (a runtime folder) is needed.
//
//   int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
//   if (bind_unix_path(fd, "/a/very/long/.../daemon.sock") != 0) ... errno says why
//
// Rules a caller must know:
// - Plain C calls, with errno set on failure, so that the round's bridge (a
//   small program linked to nothing of ours) takes this file as it is.
// - Fails with ENAMETOOLONG only when the socket's own name (after its last
//   '/') is too long to follow "/proc/self/fd/N/", which no name of ours is.
// - The handle on the folder lives only for the one call; a non-blocking
//   connect that is still in progress has resolved its path already.
#pragma once

namespace qm::platform {

// bind(2) of the Unix socket `fd` at `path`: 0, or -1 with errno.
int bind_unix_path(int fd, const char* path);

// connect(2) of the Unix socket `fd` to the socket at `path`: 0, or -1 with
// errno (EINPROGRESS/EAGAIN for a non-blocking socket, as connect says).
int connect_unix_path(int fd, const char* path);

}  // namespace qm::platform
