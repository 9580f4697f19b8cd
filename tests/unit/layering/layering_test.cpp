// The shape of the product code, read from the source tree: includes point
// one way between the layers (platform -> core -> verify, disasm -> fileio ->
// tool), no two files include each other even through others, and the CMake
// link lines give each library exactly the layers its files include, with
// zlib only where it is called.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kLayers = {"platform", "core", "verify", "disasm", "fileio", "tool"};

// The layers each layer's files may include, its own among them.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"platform", {"platform"}},
    {"core", {"core", "platform"}},
    {"verify", {"verify", "core", "platform"}},
    {"disasm", {"disasm", "core", "platform"}},
    {"fileio", {"fileio", "verify", "disasm", "core", "platform"}},
    {"tool", {"tool", "fileio", "verify", "disasm", "core", "platform"}},
};

// The source root, named by the build.
std::string sourceRoot() { return QUORLEX_SOURCE_ROOT; }

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "folder/name.cpp" and "folder/name.h" of every product file.
std::vector<std::string> productFiles() {
    std::vector<std::string> files;
    for (const std::string& layer : kLayers) {
        DIR* dir = opendir((sourceRoot() + "/" + layer).c_str());
        if (dir == nullptr) continue;
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            const size_t dot = name.rfind('.');
            if (dot == std::string::npos) continue;
            const std::string ending = name.substr(dot);
            if (ending == ".cpp" || ending == ".h") files.push_back(layer + "/" + name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The project headers a file includes, as "folder/name.h".
std::vector<std::string> projectIncludes(const std::string& file) {
    static const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+/[A-Za-z0-9_]+\.h)")re");
    std::vector<std::string> found;
    std::istringstream lines(readFile(sourceRoot() + "/" + file));
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, include)) found.push_back(match[1]);
    }
    return found;
}

std::string layerOf(const std::string& file) { return file.substr(0, file.find('/')); }
// A unit is a header and its source: "core/leb128".
std::string unitOf(const std::string& file) { return file.substr(0, file.rfind('.')); }

TEST(ProductLayers, IncludesPointOneWay) {
    const std::vector<std::string> files = productFiles();
    ASSERT_GT(files.size(), 50u) << "source tree not found at " << sourceRoot();
    for (const std::string& file : files) {
        for (const std::string& header : projectIncludes(file)) {
            EXPECT_TRUE(kAllowed.at(layerOf(file)).count(layerOf(header)) == 1)
                << file << " includes " << header;
        }
    }
}

TEST(ProductLayers, NoIncludeCycleBetweenFiles) {
    std::map<std::string, std::set<std::string>> edges;
    for (const std::string& file : productFiles()) {
        for (const std::string& header : projectIncludes(file)) {
            if (unitOf(header) != unitOf(file)) edges[unitOf(file)].insert(unitOf(header));
        }
    }
    // Depth-first search; a unit met again while still on the path closes a cycle.
    std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& unit) {
        state[unit] = 1;
        path.push_back(unit);
        for (const std::string& next : edges[unit]) {
            if (state[next] == 1) {
                std::string cycle;
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) {
                    cycle += *it + " -> ";
                }
                ADD_FAILURE() << "include cycle: " << cycle << next;
            } else if (state[next] == 0) {
                visit(next);
            }
        }
        path.pop_back();
        state[unit] = 2;
    };
    for (const auto& entry : edges) {
        if (state[entry.first] == 0) visit(entry.first);
    }
}

// The quorlex_* libraries and ZLIB::ZLIB each target_link_libraries line of
// the root CMakeLists.txt names for a library.
std::map<std::string, std::set<std::string>> linkLines() {
    static const std::regex call(R"(target_link_libraries\(\s*quorlex_([a-z]+)([^)]*)\))");
    static const std::regex word(R"(quorlex_([a-z]+)|ZLIB::ZLIB)");
    const std::string text = readFile(sourceRoot() + "/CMakeLists.txt");
    std::map<std::string, std::set<std::string>> links;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
        const std::string library = (*it)[1];
        const std::string rest = (*it)[2];
        for (auto w = std::sregex_iterator(rest.begin(), rest.end(), word); w != std::sregex_iterator();
             ++w) {
            links[library].insert((*w)[1].matched ? std::string((*w)[1]) : std::string("zlib"));
        }
    }
    return links;
}

TEST(ProductLayers, LibrariesLinkExactlyTheLayersTheyInclude) {
    std::map<std::string, std::set<std::string>> used;
    for (const std::string& file : productFiles()) {
        const std::string layer = layerOf(file);
        for (const std::string& header : projectIncludes(file)) {
            if (layerOf(header) != layer) used[layer].insert(layerOf(header));
        }
        if (file.find(".cpp") != std::string::npos) {
            static const std::regex zlibCall(R"(\b(adler32|inflate|inflateInit2_|inflateEnd)\s*\()");
            const std::string text = readFile(sourceRoot() + "/" + file);
            if (std::regex_search(text, zlibCall)) used[layer].insert("zlib");
        }
    }
    const std::map<std::string, std::set<std::string>> links = linkLines();
    for (const std::string& layer : kLayers) {
        const std::set<std::string> linked =
            links.count(layer) != 0 ? links.at(layer) : std::set<std::string>{};
        EXPECT_EQ(linked, used[layer]) << "quorlex_" << layer << " links other libraries than its files use";
    }
}

TEST(ProductLayers, LinkGraphPointsOneWay) {
    for (const auto& entry : linkLines()) {
        for (const std::string& target : entry.second) {
            if (target == "zlib") continue;
            EXPECT_TRUE(target != entry.first && kAllowed.at(entry.first).count(target) == 1)
                << "quorlex_" << entry.first << " links quorlex_" << target;
        }
    }
}

// Standard output has one writer, the output layer: no other product file
// names stdout or calls printf, puts, putchar or vprintf (stderr goes
// through fprintf(stderr, ...)). Comments are left out of the search.
TEST(ProductLayers, OnlyTheOutputLayerWritesStandardOutput) {
    static const std::regex comment(R"(//.*)");
    static const std::regex direct(
        R"re((^|[^:A-Za-z0-9_]|std::)(printf|puts|putchar|vprintf)\s*\(|\bstdout\b)re");
    for (const std::string& file : productFiles()) {
        if (file.rfind("platform/report_output.", 0) == 0) continue;
        std::istringstream lines(readFile(sourceRoot() + "/" + file));
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number) {
            const std::string code = std::regex_replace(line, comment, "");
            EXPECT_FALSE(std::regex_search(code, direct)) << file << ":" << number << ": " << line;
        }
    }
}

}  // namespace
