// The fuzz target's driver where libFuzzer is not available: runs every file
// named on the command line (or every file in a named folder), then a fixed
// number of seeded byte mutations of each, and exits 0 when nothing aborted.
//   quillmere_fuzz_replay CORPUS_DIR [MUTATIONS_PER_FILE]

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Supplied by whichever fuzz target is linked with this driver; each target defines all three.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" void QuillmereFuzzTearDown();
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace
{
// Reads the whole file as raw bytes; a file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
}

// Applies one to four random edits: overwrite, insert, erase, or repeat a run of up to 8 bytes.
void mutate(std::vector<std::uint8_t>& bytes, std::mt19937& random)
{
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> byte(0, 255);
    const int edits = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < edits; ++i)
    {
        // The position is drawn from 1 upwards, so byte 0, which the targets use to pick the
        // reader, is never changed. With fewer than two bytes the position is 1: overwrite, erase
        // and repeat then do nothing, and insert appends.
        const std::size_t at = bytes.size() < 2 ? 1 : std::uniform_int_distribution<std::size_t>(1, bytes.size() - 1)(random);
        switch (kind(random))
        {
            case 0:
                if (at < bytes.size())
                    bytes[at] = static_cast<std::uint8_t>(byte(random));
                break;
            // min keeps the insert position within the end of the vector.
            case 1: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size())), static_cast<std::uint8_t>(byte(random))); break;
            case 2:
                if (at < bytes.size())
                    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            default:
                if (at < bytes.size())
                {
                    // Repeat a short run, as XML's nesting and attributes do.
                    const std::size_t run = std::min<std::size_t>(bytes.size() - at, 8);
                    std::vector<std::uint8_t> copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + run));
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), copy.begin(), copy.end());
                }
                break;
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s CORPUS_DIR|FILE... [MUTATIONS_PER_FILE]\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> files;
    int mutations = 0;
    // Each argument that is a folder adds its regular files, each regular file adds itself, and
    // any other argument is read by atoi as the number of mutations per file, so the last such
    // argument wins.
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path))
        {
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        }
        else if (std::filesystem::is_regular_file(path))
        {
            files.push_back(path);
        }
        else
        {
            mutations = std::atoi(argv[i]);
        }
    }
    // Sorted so that the inputs, and with the fixed seed every mutation, come in the same order on
    // each run.
    std::sort(files.begin(), files.end());
    LLVMFuzzerInitialize(&argc, &argv);

    // A fixed seed, so that a run can be repeated exactly.
    std::mt19937 random(20261215);
    std::size_t runs = 0;
    for (const auto& file : files)
    {
        const auto seed = readFile(file);
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        ++runs;
        for (int m = 0; m < mutations; ++m)
        {
            auto bytes = seed;
            // An empty seed gets one zero byte, so that the mutations have a selector byte to
            // keep.
            if (bytes.empty())
                bytes.push_back(0);
            mutate(bytes, random);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++runs;
        }
    }
    // Reached only if no input aborted, which is why the summary can say none failed.
    QuillmereFuzzTearDown();
    std::printf("%zu inputs from %zu files, none failed\n", runs, files.size());
    return 0;
}
