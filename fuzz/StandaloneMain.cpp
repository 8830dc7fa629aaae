// Replays fuzz inputs without libFuzzer: each argument is a file or a folder of files.
// "--prefix=P" makes the folders that follow it give only their files whose name starts with P
// (the kept findings of one target among those of all targets).
//
// A replay that reads nothing proves nothing, so it fails: a path that does not exist, a folder
// read whole that holds no file (a renamed or emptied corpus) and a run without any input all
// exit 1. A folder read through a prefix may hold no file of that prefix (a target without
// kept findings), but it must exist. Every input is found before the first one runs, with its
// absolute path: a target may change the current directory.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

bool replay(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        (void)std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        (void)std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    return true;
}

// The files of a folder (with the prefix when there is one), in name order so that a failing
// replay is the same on every machine.
bool filesOf(const std::filesystem::path &folder, const std::string &prefix, std::vector<std::filesystem::path> &files)
{
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        if (it->is_regular_file() && it->path().filename().string().starts_with(prefix))
            files.push_back(it->path());
    if (error) {
        (void)std::fprintf(stderr, "cannot list %s: %s\n", folder.c_str(), error.message().c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::filesystem::path> inputs;
    std::string prefix;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--prefix=")) {
            prefix = arg.substr(9);
            continue;
        }
        std::error_code error;
        const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(arg), error);
        const auto status = std::filesystem::status(p, error);
        if (!std::filesystem::exists(status)) {
            (void)std::fprintf(stderr, "no such file or folder: %s\n", p.c_str());
            return 1;
        }
        if (std::filesystem::is_directory(status)) {
            std::vector<std::filesystem::path> files;
            if (!filesOf(p, prefix, files))
                return 1;
            if (files.empty() && prefix.empty()) {
                (void)std::fprintf(stderr, "no input in %s\n", p.c_str());
                return 1;
            }
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else {
            inputs.push_back(p);
        }
    }
    if (inputs.empty()) {
        (void)std::fprintf(stderr, "no input replayed\n");
        return 1;
    }
    for (const auto &input : inputs)
        if (!replay(input))
            return 1;
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
