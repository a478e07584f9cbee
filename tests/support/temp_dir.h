// SPDX-License-Identifier: MIT
// A folder of one test's own, removed with everything in it. The name holds
// the process id, so tests that CTest runs side by side never share one.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/text.h"
#include "support/platform.h"

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "fontspanel-test") {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(test_platform::processId()) + "-" + std::to_string(counter++));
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
        return text(file);
    }
    [[nodiscard]] Text missing() const { return text(path_ / "absent.xml"); }
    // A path as the container hands it over: UTF-16, whatever the platform's own file names are.
    [[nodiscard]] static Text text(const std::filesystem::path& path) {
        const std::u16string name = path.u16string();
        return Text(name.begin(), name.end());
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
