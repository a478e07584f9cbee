// SPDX-License-Identifier: MIT
// A folder of one test's own, removed with everything in it. The name holds
// the process id, so tests that CTest runs side by side never share one.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/text.h"

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "fontspanel-test") {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes the bytes as they are and returns the file's path.
    Text write(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary) << content;
        return fromUtf8(file.string());
    }
    [[nodiscard]] Text missing() const { return fromUtf8((path_ / "absent.xml").string()); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
