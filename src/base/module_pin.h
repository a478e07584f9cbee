// SPDX-License-Identifier: MIT
// A reference to the library's own module (the loaded .so or .dll), held
// while a thread of the library runs: an unload asked for meanwhile only
// drops the container's reference, so no code is unmapped under that thread
// and nothing has to wait for it under the loader's lock.
#pragma once

class ModulePin {
public:
    ModulePin() = default;
    // A reference still held is left alone: releasing it could unload the
    // library from inside its own destructors.
    ~ModulePin() = default;
    ModulePin(const ModulePin&) = delete;
    ModulePin& operator=(const ModulePin&) = delete;

    // Takes the reference once; false when the code is not in a loadable
    // module (linked into a program) or the loader refused.
    bool hold() noexcept;
    // Drops it. Only from a thread that the caller's own reference keeps the
    // library loaded for (never the pinned thread itself).
    void release() noexcept;
    [[nodiscard]] bool held() const noexcept { return handle_ != nullptr; }
    // True while the process is ending with the library loaded (Windows:
    // DLL_PROCESS_DETACH with ExitProcess under way). The loader has ended
    // every other thread by then, in whatever state: nothing may wait for one.
    [[nodiscard]] static bool processIsExiting() noexcept;

private:
    void* handle_ = nullptr;
};
