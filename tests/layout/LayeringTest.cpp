// The include direction between layers: every quoted include of every source file in a layer
// names a layer that its own may use. Dependencies point one way, lowest first:
//   platform/dsp, platform/common <- engine;   platform/common <- platform/ycairo <- platform/iplug ->
//   platform/aax;
//   controls <- plugin;   host uses only the host interface layer and the common layer (the
//   output rules every file follows);   platform layers never include
//   plugin/ or host/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Each layer and the layers its files may include (its own always).
const std::map<std::string, std::set<std::string>> kMayInclude = {
    {"platform/dsp", {}},
    {"platform/common", {}},
    {"platform/aax", {}},
    {"engine", {"platform/dsp", "platform/common"}},
    {"platform/ycairo", {"platform/common"}},
    {"platform/iplug", {"platform/common", "platform/ycairo", "platform/aax"}},
    {"controls", {"platform/common", "platform/ycairo", "platform/iplug"}},
    {"plugin",
     {"platform/dsp", "platform/common", "platform/aax", "platform/ycairo", "platform/iplug", "engine", "controls"}},
    {"host", {"platform/aax", "platform/common"}},
};

// The layer a repository path belongs to: its first folder, or its first two under platform/.
std::string LayerOf(const std::string& path)
{
    const auto first = path.find('/');
    if (first == std::string::npos)
        return "";
    const std::string top = path.substr(0, first);
    if (top != "platform")
        return top;
    const auto second = path.find('/', first + 1);
    return second == std::string::npos ? "" : path.substr(0, second);
}

struct Include
{
    std::string file;
    int line;
    std::string target;
};

// The target of a line `#include "target"` (blanks allowed around the #), or "".
std::string QuotedTarget(const std::string& line)
{
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return "";
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || line[at] != '"')
        return "";
    const size_t end = line.find('"', at + 1);
    return end == std::string::npos ? "" : line.substr(at + 1, end - at - 1);
}

std::vector<Include> QuotedIncludes(const fs::path& root, const std::string& layer)
{
    std::vector<Include> found;
    if (!fs::is_directory(root / layer))
        return found;
    for (const auto& entry : fs::recursive_directory_iterator(root / layer))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".inc"))
            continue;
        std::ifstream in(entry.path());
        std::string text;
        for (int number = 1; std::getline(in, text); ++number)
        {
            const std::string target = QuotedTarget(text);
            if (!target.empty())
                found.push_back({fs::relative(entry.path(), root).string(), number, target});
        }
    }
    return found;
}

std::vector<std::string> Violations(const fs::path& root)
{
    std::vector<std::string> wrong;
    // Every folder under the layers' roots is a known layer, so a new one cannot slip past.
    for (const char* top : {"engine", "controls", "plugin", "host", "platform"})
    {
        if (!fs::is_directory(root / top))
            continue;
        for (const auto& entry : fs::directory_iterator(root / top))
        {
            const std::string path = fs::relative(entry.path(), root).string();
            if (entry.is_directory() && !kMayInclude.count(LayerOf(path + "/")))
                wrong.push_back(path + ": a folder of no known layer");
        }
    }
    for (const auto& [layer, allowed] : kMayInclude)
        for (const Include& include : QuotedIncludes(root, layer))
        {
            const std::string target = LayerOf(include.target);
            if (target == layer || allowed.count(target))
                continue;
            wrong.push_back(include.file + ":" + std::to_string(include.line) + " includes \"" + include.target + "\"" +
                            (kMayInclude.count(target) ? ", a layer it must not use" : ", not a path from the root"));
        }
    return wrong;
}
} // namespace

TEST(Layering, EveryIncludePointsDown)
{
    const std::vector<std::string> wrong = Violations(OVELLE_SOURCE_DIR);
    for (const std::string& w : wrong)
        ADD_FAILURE() << w;
    EXPECT_TRUE(wrong.empty());
}

// The check itself, on a small tree: a platform layer reaching up into the plug-in, the engine
// reaching into the kit, a file included without its folder, and a folder of no known layer.
TEST(Layering, CatchesIncludesThatPointUp)
{
    const fs::path root = fs::path(OVELLE_BINARY_DIR) / "layering-fixture";
    fs::remove_all(root);
    const auto write = [&root](const std::string& file, const std::string& text)
    {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    write("engine/Fine.h", "#include \"platform/dsp/Filters.h\"\n#include <vector>\n");
    write("engine/Wrong.cpp", "#include \"engine/Fine.h\"\n#include \"platform/iplug/IParam.h\"\n");
    write("platform/ycairo/Wrong.h", "#include \"plugin/BriskoOvellePlus.h\"\n");
    write("controls/Wrong.h", "#  include \"Local.h\"\n");
    write("plugin/Fine.cpp", "#include \"controls/X.h\"\n#include \"engine/Y.h\"\n");
    write("host/Fine.cpp", "#include \"platform/aax/AAX.h\"\n");
    write("platform/extra/Thing.h", "\n");

    const std::vector<std::string> wrong = Violations(root);
    const std::vector<std::string> expected = {
        "platform/extra: a folder of no known layer",
        "controls/Wrong.h:1 includes \"Local.h\", not a path from the root",
        "engine/Wrong.cpp:2 includes \"platform/iplug/IParam.h\", a layer it must not use",
        "platform/ycairo/Wrong.h:1 includes \"plugin/BriskoOvellePlus.h\", a layer it must not use",
    };
    EXPECT_EQ(std::set<std::string>(wrong.begin(), wrong.end()),
              std::set<std::string>(expected.begin(), expected.end()));
    fs::remove_all(root);
}
