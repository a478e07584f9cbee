// SPDX-License-Identifier: MIT
// The built shared library loaded (dlopen, LoadLibraryW) and driven through the public
// header only, as a container does; for checks that run in a child process
// of their own so that the library's statics start fresh.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "fontspanel/host_interface.h"

struct Library {
    void* handle = nullptr;
    decltype(&::initialize) init = nullptr;
    decltype(&::processMessage) process = nullptr;
    decltype(&::finalize) fini = nullptr;

    Library() {
        handle = open(false);
        if (!handle) return;
        init = reinterpret_cast<decltype(init)>(symbol("initialize"));
        process = reinterpret_cast<decltype(process)>(symbol("processMessage"));
        fini = reinterpret_cast<decltype(fini)>(symbol("finalize"));
    }
    ~Library() { unload(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    void unload() {
        if (handle) close(handle);
        handle = nullptr;
    }
    [[nodiscard]] bool ok() const { return handle && init && process && fini; }
    // Whether the loader still has the library mapped.
    [[nodiscard]] static bool mapped() {
        void* again = open(true);
        if (again) close(again);
        return again != nullptr;
    }

private:
#if defined(_WIN32)
    static std::wstring path() {
        const std::string narrow = FONTSPANEL_LIBRARY_PATH;
        return std::wstring(narrow.begin(), narrow.end());  // a build path: ASCII
    }
    static void* open(bool onlyIfLoaded) {
        if (!onlyIfLoaded) return LoadLibraryW(path().c_str());
        HMODULE module = nullptr;
        return GetModuleHandleExW(0, path().c_str(), &module) ? module : nullptr;
    }
    static void close(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
    [[nodiscard]] void* symbol(const char* name) const {
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
    }
#else
    static void* open(bool onlyIfLoaded) {
        return dlopen(FONTSPANEL_LIBRARY_PATH, RTLD_NOW | (onlyIfLoaded ? RTLD_NOLOAD : RTLD_LOCAL));
    }
    static void close(void* module) { dlclose(module); }
    [[nodiscard]] void* symbol(const char* name) const { return dlsym(handle, name); }
#endif
};

// A complete version-3 record addressed to the panel.
struct Message {
    Text texts[9];
    HostMessage host{};
    Message(const Text& name, const Text& payload, const Text& instance = {}, const Text& source = u"Test") {
        const Text values[9] = {u"Applet", u"FontsPanel_BL", u"1.0", instance, source, u"1.0", u"", name, payload};
        for (int i = 0; i < 9; ++i) texts[i] = values[i];
        host.version = 3;
        const char16_t** fields[] = {&host.targetType,       &host.targetID, &host.targetVersion,
                                     &host.targetInstanceID, &host.sourceID, &host.sourceVersion,
                                     &host.sourceInstanceID, &host.message,  &host.payload};
        for (int i = 0; i < 9; ++i) *fields[i] = texts[i].c_str();
    }
};

// Runs in the child: reports the first broken expectation on stderr and exits 1.
#define CHILD_CHECK(cond)                                                                 \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::exit(1);                                                                 \
        }                                                                                 \
    } while (0)
