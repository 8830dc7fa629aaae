// Replays fuzz inputs without libFuzzer: each argument is a file or a folder of files.
// "--prefix=P" makes the folders that follow it give only their files whose name starts with P.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {
void replay(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
}
} // namespace

int main(int argc, char **argv)
{
    std::size_t count = 0;
    std::string prefix;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--prefix=")) {
            prefix = arg.substr(9);
            continue;
        }
        const std::filesystem::path p(arg);
        if (std::filesystem::is_directory(p)) {
            for (const auto &entry : std::filesystem::directory_iterator(p))
                if (entry.is_regular_file() && entry.path().filename().string().starts_with(prefix)) {
                    replay(entry.path());
                    ++count;
                }
        } else {
            replay(p);
            ++count;
        }
    }
    std::printf("%zu inputs replayed\n", count);
    return 0;
}
