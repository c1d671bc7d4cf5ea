// The login role's password: made up, read from standard input, written to
// password.txt so that no other user can ever read it, and read back the
// way the program reads it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace admin {

// The user's login name, or its number when it has none: the owner of a
// folder or of password.txt, as setup names it.
std::string userName(uid_t user);

// A password of 32 letters and digits from the system's random source
// (about 190 bits). False when the source cannot be read.
bool generatePassword(std::string& password);

// The first line of standard input without its newline. False, with the
// reason in error, when it is empty, too long for the program or holds a
// NUL byte.
bool readPasswordFromInput(std::string& password, std::string& error);

// The password.txt that one run wrote: the folder as it was opened (kept
// open, closed by the caller), and the file's device, inode and owner.
struct WrittenFile {
    int folder = -1;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t owner = 0;
};

// Makes directory/password.txt, mode 0600, the password as its first line:
// written whole under another name, then put in place; never replaces a
// file. Run as root it belongs to the folder's owner; run by anyone else in
// a folder of another user it is refused. False, with the reason in error.
// With made given, what was written, the folder left open in it.
bool writePasswordFile(const std::string& directory, const std::string& password,
                       std::string& error, WrittenFile* made = nullptr);

// Removes the password.txt that a run wrote, from the folder it opened,
// only while it is still that file. False, with the reason in error.
bool removeWrittenFile(const WrittenFile& written, std::string& error);

// Whether path names the folder that written was written in.
bool sameFolder(const WrittenFile& written, const std::string& path);

// Reads name in the folder open as folder (AT_FDCWD: the current one) as
// the program reads password.txt (core::readPasswordLine): only a regular
// file, never through a symbolic link and never waiting on a FIFO. False,
// with the reason in error and the open's errno in cause (0 when the file
// opened but was no regular file or could not be read). opened receives
// the file's status when given.
bool readPasswordFileAt(int folder, const char* name, std::string& password, std::string& error,
                        int& cause, struct stat* opened = nullptr);

// Reads path as the program reads password.txt (core::readPasswordLine). Only a regular file is
// read, never through a symbolic link and never waiting on a FIFO. False, with the reason in error,
// when it cannot be read.
bool readPasswordFile(const std::string& path, std::string& password, std::string& error);

}  // namespace admin
