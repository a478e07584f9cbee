// SPDX-License-Identifier: MIT
// The loaded panel library: dlopen, the three exports looked up through the
// public header's types, and the reply convention of processMessage (copy the
// text, then call the library's release function exactly once).
#pragma once

#include <memory>
#include <string>

#include "fontspanel/host_interface.h"

namespace host {

class PanelLibrary {
public:
    // Null, with a message naming the file (and the missing export), when the
    // file does not load or lacks one of initialize, processMessage, finalize.
    [[nodiscard]] static std::unique_ptr<PanelLibrary> load(const std::string& path, std::string& error);
    ~PanelLibrary();
    PanelLibrary(const PanelLibrary&) = delete;
    PanelLibrary& operator=(const PanelLibrary&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }

    // [main-thread] The three exports.
    [[nodiscard]] int32_t initialize(const std::u16string& startupXml, const HostCallbacks& callbacks) const;
    // Returns a copy of the reply; a heap reply has been released by the time this returns.
    [[nodiscard]] std::u16string processMessage(const HostMessage& message);
    [[nodiscard]] int32_t finalize(const std::u16string& argument) const;

    // Replies that came with a release function, and releases that reported failure.
    [[nodiscard]] long heapReplies() const { return heapReplies_; }
    [[nodiscard]] long failedReleases() const { return failedReleases_; }

    // Unloads the file; afterwards, whether the dynamic loader still keeps it mapped
    // (a second session in this process would then see the first one's state).
    [[nodiscard]] bool unload();

    // Only load() makes one.
    struct Key {
        explicit Key() = default;
    };
    PanelLibrary(Key, std::string path, void* handle);

private:
    std::string path_;
    void* handle_ = nullptr;
    decltype(&::initialize) initialize_ = nullptr;
    decltype(&::processMessage) processMessage_ = nullptr;
    decltype(&::finalize) finalize_ = nullptr;
    long heapReplies_ = 0;
    long failedReleases_ = 0;
};

}  // namespace host
