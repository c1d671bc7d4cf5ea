// The password file as the program reads it: the first line of
// password.txt in the folder it runs in.
#pragma once

#include <cstddef>
#include <cstdio>

namespace core {

constexpr const char* kPasswordFileName = "password.txt";

// At most 255 bytes of the first line are the password; the buffer holds
// them and the terminating zero.
constexpr std::size_t kPasswordSize = 256;

// Reads the first line of the file at path through a buffer of
// kPasswordSize bytes and removes only its newline: a carriage return
// before it is part of the password. An empty file gives the empty
// password. False when the file cannot be opened, or is not a regular
// file (a directory, a FIFO): a symbolic link to one is followed.
bool readPasswordFile(const char* path, char (&password)[kPasswordSize]);

// The same reading of a file already open, for a reader that opens it its
// own way. False when reading failed.
bool readPasswordLine(std::FILE* file, char (&password)[kPasswordSize]);

}  // namespace core
