// SPDX-License-Identifier: MIT
// The few system services the tests need, for Linux and Windows: this header
// is the only test file that calls them.
#pragma once

#include <string>

namespace test_platform {

// Threads of this process.
int threadCount();
// Sets an environment variable for this process and the children it starts.
void setEnv(const char* name, const char* value);
// Ends the process with a failure after `seconds` unless it has ended by then.
void startWatchdog(unsigned seconds);
// A call into the loader that takes its lock, as a container does when it
// looks up which module an address belongs to.
void touchLoaderLock();
// Makes a FIFO; false where the platform has none (Windows).
bool makeFifo(const std::string& path);
// This process's id, for names of temporary files.
int processId();

}  // namespace test_platform
