// SPDX-License-Identifier: MIT
// The shape of src/: each folder includes only folders of its own line or
// below it in the stack, and no folders include each other in a circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom to top; folders of one line share a level.
const std::map<std::string, int> kLevels = {
    {"base", 0},  {"xml", 1},     {"messaging", 2}, {"container", 3},    {"fonts", 4},
    {"panel", 5}, {"actions", 5}, {"prefs", 5},     {"localization", 5}, {"plugin", 6},
};

using Graph = std::map<std::string, std::set<std::string>>;  // folder -> folders it includes

// The folder a quoted include names ("folder/file.h"), or empty. Read by hand:
// GCC 12 warns inside <regex> in sanitizer builds.
std::string includedFolder(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return {};
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return {};
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"') return {};
    const size_t start = i + 1;
    size_t end = start;
    while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
    if (end == start || end >= line.size() || line[end] != '/') return {};
    return line.substr(start, end - start);
}

// Every folder of src/ and the folders its files include ("folder/file.h").
Graph readIncludes(const fs::path& src, std::vector<std::string>& unknown) {
    Graph graph;
    for (const fs::directory_entry& folder : fs::directory_iterator(src)) {
        if (!folder.is_directory()) continue;
        const std::string from = folder.path().filename().string();
        if (kLevels.count(from) == 0) unknown.push_back(from);
        graph[from];
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(folder.path())) {
            const std::string ext = file.path().extension().string();
            if (!file.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                const std::string to = includedFolder(line);
                if (!to.empty() && to != from && kLevels.count(to) != 0) graph[from].insert(to);
            }
        }
    }
    return graph;
}

// One line per include that goes up the stack, then one per circle found.
std::vector<std::string> problems(const Graph& graph) {
    std::vector<std::string> found;
    for (const auto& [from, targets] : graph) {
        for (const std::string& to : targets) {
            const auto a = kLevels.find(from);
            const auto b = kLevels.find(to);
            if (a != kLevels.end() && b != kLevels.end() && b->second > a->second) {
                found.push_back(from + " includes " + to + ", which is above it");
            }
        }
    }
    // Depth-first search; a folder met again while on the path closes a circle.
    std::map<std::string, int> mark;  // 0 new, 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& folder) {
        mark[folder] = 1;
        path.push_back(folder);
        const auto it = graph.find(folder);
        if (it != graph.end()) {
            for (const std::string& next : it->second) {
                if (mark[next] == 1) {
                    std::string circle;
                    for (auto p = std::find(path.begin(), path.end(), next); p != path.end(); ++p)
                        circle += *p + " -> ";
                    found.push_back("circle: " + circle + next);
                } else if (mark[next] == 0) {
                    visit(next);
                }
            }
        }
        path.pop_back();
        mark[folder] = 2;
    };
    for (const auto& [folder, targets] : graph) {
        if (mark[folder] == 0) visit(folder);
    }
    return found;
}

TEST(Layers, TheCheckFindsUpwardIncludesAndCircles) {
    const struct {
        const char* name;
        Graph graph;
        size_t problems;
    } cases[] = {
        {"down the stack", {{"plugin", {"panel", "fonts", "base"}}, {"fonts", {"xml"}}, {"xml", {"base"}}}, 0},
        {"one line, one way", {{"actions", {"panel"}}, {"panel", {"messaging"}}}, 0},
        {"upward", {{"xml", {"plugin"}}}, 1},
        {"circle within a line", {{"actions", {"panel"}}, {"panel", {"prefs"}}, {"prefs", {"actions"}}}, 1},
        {"upward, closing a circle", {{"plugin", {"xml"}}, {"xml", {"plugin"}}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(problems(c.graph).size(), c.problems);
    }
}

TEST(Layers, SourceFoldersFormTheStack) {
    const fs::path src = fs::path(FONTSPANEL_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    std::vector<std::string> unknown;
    const Graph graph = readIncludes(src, unknown);
    EXPECT_TRUE(unknown.empty()) << "a folder with no place in the stack: " << unknown.front();
    EXPECT_GE(graph.size(), 6u);
    for (const std::string& problem : problems(graph)) ADD_FAILURE() << problem;
}

TEST(Layers, TheXmlHeaderKeepsTheDomBehindIt) {
    std::ifstream in(fs::path(FONTSPANEL_SOURCE_DIR) / "src" / "xml" / "xml_parser.h");
    ASSERT_TRUE(in.is_open());
    const std::string header{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(header.find("pugi"), std::string::npos);
}

}  // namespace
