// Runs a fuzz target over the files of its corpus folders (or single files), once each, as a
// plain test: the target aborts on a broken property, and so does this program.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path p = argv[i];
        if (std::filesystem::is_directory(p))
        {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file())
                    inputs.push_back(e.path());
        }
        else
        {
            inputs.push_back(p);
        }
    }
    if (inputs.empty())
    {
        std::fprintf(stderr, "no inputs\n");
        return 1;
    }
    for (const auto& path : inputs)
    {
        std::ifstream f(path, std::ios::binary);
        if (!f)
        {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs\n", inputs.size());
    return 0;
}
