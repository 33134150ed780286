// Messages and the one-key console read: the services a DOS C library gave the program,
// rebuilt on POSIX.
#pragma once

#include <string>
#include <string_view>

namespace vorn::platform {

// The standard error report: "subject: <system message for err>\n" on the error stream. The
// colon and the space are written even when subject is empty.
void report(std::string_view subject, int err);

// Writes text to standard output at once (no buffering), so messages interleave with the
// error stream as they happen and a question is on the screen before its key is read.
void say(std::string_view text);

// Writes text to the error stream at once.
void complain(std::string_view text);

// From now on, on this thread, every message above (and report's) is appended to *to instead of
// being written, so a program that links the driver gets the run's words back; nullptr writes
// them again. Each thread captures its own.
void capturemessages(std::string* to);
bool capturingmessages();

// fn runs before every message above is written, so a line drawn in place on the terminal
// can make way for it; nullptr for none.
void setbeforemessage(void (*fn)());

// From now on say() writes to the error stream: standard output carries data, and nothing
// else may go into it.
void sendmessagestoerror();

// True once a message could not be written to standard output (reported once, when it
// happened, on the error stream).
bool writefailed();

// Standard output is a pipe whose reader has gone (a write failed with EPIPE): noted where it
// is met, and the process then ends as filters do, by SIGPIPE, once the rest of the run is
// done (endbybrokenpipe, which returns only when the signal is ignored).
void notebrokenpipe();
bool brokenpipe();
void endbybrokenpipe();

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null where they were closed), so that
// an output file opened later can never take the place of standard output or the error
// stream and receive messages meant for them. From this call on, every descriptor the
// program opens must pass through keepclearofstandard, which does the work when needed.
void guardstandardfds();
// Returns fd, or where it was moved when it took the place of a closed standard descriptor
// (which then is opened on /dev/null).
int keepclearofstandard(int fd);
// True when descriptor fd (0, 1 or 2) was closed before guardstandardfds opened it: data for
// that stream has nowhere to go, or none to come from.
bool wasclosed(int fd);

// Holds back SIGPIPE and SIGXFSZ for the rest of the process, so that a write to a pipe
// whose reader has gone, or past the file size limit, fails with EPIPE or EFBIG instead of
// ending the process; the caller reports it.
void holdwritesignals();

// Shows question on standard output and returns the answer: one character from standard
// input. On a terminal it is taken at once without Enter, Ctrl-C and the other signal keys
// read as ordinary characters, the key is echoed on the terminal, and keys typed before the
// question are discarded. The terminal is switched before the question shows, so no key
// typed after it can still act as a signal, and its settings are restored before returning,
// before the process dies of any terminating signal meanwhile, and while the process is
// stopped (SIGTSTP; SIGCONT switches it again). When the terminal refuses the switch, the
// key is read with Enter and nothing stays changed. Otherwise the first byte of standard
// input. Returns -1 when there is nothing to read.
int askkey(std::string_view question);

}  // namespace vorn::platform
