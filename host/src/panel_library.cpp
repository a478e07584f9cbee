// SPDX-License-Identifier: MIT
// Loading the panel library and calling its exports; see panel_library.h.
#include "panel_library.h"

#include <dlfcn.h>

namespace host {

// Opens a shared library, resolves its three exports and forwards calls to them. load() is the way
// in: it yields an object only when the file opened and each export was found, so the forwarding
// methods call their pointers unchecked. unload() leaves those pointers set, so no export may be
// called after it.
PanelLibrary::PanelLibrary(Key, std::string path, void* handle) : path_(std::move(path)), handle_(handle) {}

PanelLibrary::~PanelLibrary() {
    if (handle_) (void)dlclose(handle_);
}

// error must be empty on entry: after the lookups its content alone decides between success and
// null.
std::unique_ptr<PanelLibrary> PanelLibrary::load(const std::string& path, std::string& error) {
    // A bare name would make dlopen search the system paths instead of the file meant.
    const std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot load the panel library " + path + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    // Built before the lookups, so a missing export closes the handle through the destructor.
    auto library = std::make_unique<PanelLibrary>(Key{}, path, handle);
    const auto lookUp = [&](const char* name) -> void* {
        dlerror();
        void* symbol = dlsym(handle, name);
        if (!symbol && error.empty()) error = "the panel library " + path + " has no export '" + name + "'";
        return symbol;
    };
    library->initialize_ = reinterpret_cast<decltype(&::initialize)>(lookUp("initialize"));
    library->processMessage_ = reinterpret_cast<decltype(&::processMessage)>(lookUp("processMessage"));
    library->finalize_ = reinterpret_cast<decltype(&::finalize)>(lookUp("finalize"));
    if (!error.empty()) return nullptr;
    return library;
}

int32_t PanelLibrary::initialize(const std::u16string& startupXml, const HostCallbacks& callbacks) const {
    return initialize_(startupXml.c_str(), &callbacks);
}

std::u16string PanelLibrary::processMessage(const HostMessage& message) {
    ReleaseFunction release = nullptr;
    const char16_t* reply = processMessage_(&message, &release);
    // The copy comes first because release may free the memory that reply points to.
    std::u16string copy = reply ? std::u16string(reply) : std::u16string();
    if (release) {
        ++heapReplies_;
        if (!release(reply)) ++failedReleases_;
    }
    return copy;
}

int32_t PanelLibrary::finalize(const std::u16string& argument) const {
    return finalize_(argument.c_str());
}

bool PanelLibrary::unload() {
    if (!handle_) return false;
    const int closed = dlclose(handle_);
    handle_ = nullptr;
    if (closed != 0) return true;
    const std::string target = path_.find('/') == std::string::npos ? "./" + path_ : path_;
    // RTLD_NOLOAD loads nothing: a handle comes back only if the file is still resident, and that
    // handle adds a reference, which is why it is closed again.
    void* still = dlopen(target.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!still) return false;
    (void)dlclose(still);
    return true;
}

}  // namespace host
