// SPDX-License-Identifier: MIT
#include "support/platform.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <process.h>
#include <tlhelp32.h>

#include <chrono>
#include <thread>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace test_platform {

#if defined(_WIN32)

// Offers the tests thread counts, environment changes, a watchdog, a loader call, FIFOs and the
// process id, once through Win32 and once through POSIX and Linux calls. The preprocessor picks
// one set and callers see the same signatures. The watchdogs differ: the Windows one is a detached
// thread, which threadCount() includes, the other a signal.
int threadCount() {
    const DWORD self = GetCurrentProcessId();
    // Such a snapshot lists the threads of the whole system, which is why the loop compares
    // owners.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int n = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        n += entry.th32OwnerProcessID == self;
    }
    CloseHandle(snapshot);
    return n;
}

void setEnv(const char* name, const char* value) { _putenv_s(name, value); }

void startWatchdog(unsigned seconds) {
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fprintf(stderr, "watchdog: still running after %u s\n", seconds);
        std::fflush(stderr);
        // Ends the process without static destructors or exit handlers, which could block as well;
        // hence the explicit flush before it.
        TerminateProcess(GetCurrentProcess(), 3);
    }).detach();
}

void touchLoaderLock() {
    HMODULE module = nullptr;
    // The unchanged reference count means there is no module handle to free afterwards.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&touchLoaderLock), &module);
    wchar_t name[MAX_PATH];
    GetModuleFileNameW(module, name, MAX_PATH);
}

bool makeFifo(const std::string&) { return false; }

int processId() { return _getpid(); }

#else

int threadCount() {
    int n = 0;
    // The folder has one entry per thread; the test for a dot skips "." and "..".
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
        closedir(tasks);
    }
    return n;
}

void setEnv(const char* name, const char* value) { setenv(name, value, 1); }

// SIGALRM ends the process: no thread of its own, so thread counts stay exact.
void startWatchdog(unsigned seconds) { alarm(seconds); }

void touchLoaderLock() {
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&touchLoaderLock), &info);
}

bool makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

int processId() { return static_cast<int>(getpid()); }

#endif

}  // namespace test_platform
