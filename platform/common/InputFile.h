#pragma once
// How every file the system reads is opened: only an existing regular file. A folder, FIFO,
// device or socket is refused by what it is before anything opens it, since opening a FIFO
// waits for a writer and opening a device may do something.
#include <string>

// The descriptor (blocking, close-on-exec), or -1 with the reason, which does not name the path:
// "it is a folder", "it is a FIFO, not a regular file", or the system's words.
int OpenRegularFile(const char* path, std::string* reason);
