// SPDX-License-Identifier: MIT
// The loader calls behind ModulePin: this file is the only one that talks to
// the dynamic loader.
#include "base/module_pin.h"

#if defined(_WIN32)
#include <windows.h>

#include <atomic>
#else
#include <dlfcn.h>
#endif

namespace {
// Any address inside this module names it to the loader.
void anchor() noexcept {}
}  // namespace

#if defined(_WIN32)

namespace {
std::atomic<bool> gProcessExiting{false};
}  // namespace

// Runs before the C++ runtime's own detach work (the static destructors).
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) gProcessExiting = true;
    return TRUE;
}

bool ModulePin::processIsExiting() noexcept {
    return gProcessExiting;
}

bool ModulePin::hold() noexcept {
    if (handle_) return true;
    HMODULE module = nullptr;
    // Without UNCHANGED_REFCOUNT the call counts as a LoadLibrary.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&anchor), &module)) {
        return false;
    }
    if (module == GetModuleHandleW(nullptr)) {  // linked into the program, which is never unloaded
        FreeLibrary(module);
        return false;
    }
    handle_ = module;
    return true;
}

void ModulePin::release() noexcept {
    if (!handle_) return;
    FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
}

#else

// exit() runs the static destructors with every thread still alive.
bool ModulePin::processIsExiting() noexcept {
    return false;
}

bool ModulePin::hold() noexcept {
    if (handle_) return true;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&anchor), &info) || !info.dli_fname || !*info.dli_fname) return false;
    // RTLD_NOLOAD: only a module that is loaded already gets a new reference;
    // the program itself has no such name and is never unloaded anyway.
    handle_ = dlopen(info.dli_fname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    return handle_ != nullptr;
}

void ModulePin::release() noexcept {
    if (!handle_) return;
    dlclose(handle_);
    handle_ = nullptr;
}

#endif
