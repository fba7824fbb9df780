// Replays fuzz targets' corpora without libFuzzer, in the ordinary build:
//     fuzz_replay <target> <corpus folder or file>...
// runs every file once through the target's entry point, as the fuzzer would. A finding aborts
// as it does under the fuzzer, after naming the input; an exception that escapes fails too.

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// Each target's entry points under names of their own (tests/fuzz/CMakeLists.txt); the
// initialisation is optional, as for libFuzzer.
#define SPECTRUM_FUZZ_TARGET(name)                                                                 \
    extern "C" int name##_test_one_input(const std::uint8_t *bytes, std::size_t size);             \
    extern "C" __attribute__((weak)) int name##_initialize(int *argc, char ***argv);
#include "fuzz_targets.inc"
#undef SPECTRUM_FUZZ_TARGET

namespace {

struct Target {
    std::string_view name;
    int (*testOneInput)(const std::uint8_t *, std::size_t);
    int (*initialize)(int *, char ***);
};

const Target targets[] = {
#define SPECTRUM_FUZZ_TARGET(name) {#name, name##_test_one_input, name##_initialize},
#include "fuzz_targets.inc"
#undef SPECTRUM_FUZZ_TARGET
};

// The input being replayed, for the abort handler: set before each input.
char currentInput[4096] = {};

void nameInputAndAbort(int signal) {
    static constexpr char prefix[] = "fuzz_replay: finding in ";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, prefix, sizeof prefix - 1);
    written = ::write(STDERR_FILENO, currentInput, std::strlen(currentInput));
    written = ::write(STDERR_FILENO, "\n", 1);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::vector<std::filesystem::path> inputsOf(const std::vector<std::filesystem::path> &places) {
    std::vector<std::filesystem::path> inputs;
    for (const auto &place : places) {
        if (!std::filesystem::is_directory(place)) {
            inputs.push_back(place);
            continue;
        }
        for (const auto &entry : std::filesystem::directory_iterator(place))
            if (entry.is_regular_file())
                inputs.push_back(entry.path());
    }
    // The same order on every run and machine.
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

}  // namespace

int main(int argc, char **argv) {
    const auto usage = [&] {
        std::fprintf(stderr, "usage: %s <target> <corpus folder or file>...\ntargets:", argv[0]);
        for (const Target &target : targets)
            std::fprintf(stderr, " %.*s", int(target.name.size()), target.name.data());
        std::fputc('\n', stderr);
        return 2;
    };
    if (argc < 3)
        return usage();
    const auto target = std::find_if(std::begin(targets), std::end(targets),
                                     [&](const Target &each) { return each.name == argv[1]; });
    if (target == std::end(targets))
        return usage();
    const std::vector<std::filesystem::path> inputs =
        inputsOf(std::vector<std::filesystem::path>(argv + 2, argv + argc));
    // A corpus that went missing must not pass for one that passed.
    if (inputs.empty()) {
        std::fprintf(stderr, "fuzz_replay: no inputs for %s\n", argv[1]);
        return 1;
    }
    if (target->initialize)
        target->initialize(&argc, &argv);
    std::signal(SIGABRT, nameInputAndAbort);
    // A stack overflow leaves no stack for the handler: it runs on a stack of its own.
    static char handlerStack[64 * 1024];
    const stack_t alternate{.ss_sp = handlerStack, .ss_flags = 0, .ss_size = sizeof handlerStack};
    sigaltstack(&alternate, nullptr);
    struct sigaction onSegv = {};
    onSegv.sa_handler = nameInputAndAbort;
    onSegv.sa_flags = SA_ONSTACK;
    sigaction(SIGSEGV, &onSegv, nullptr);
    for (const auto &input : inputs) {
        const std::string path = input.string();
        std::snprintf(currentInput, sizeof currentInput, "%s", path.c_str());
        std::ifstream file(input, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
        if (!file.eof() && file.fail()) {
            std::fprintf(stderr, "fuzz_replay: cannot read %s\n", path.c_str());
            return 1;
        }
        try {
            // A fresh copy, so that a read past the end meets no neighbouring bytes.
            const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
            target->testOneInput(copy.data(), copy.size());
        } catch (const std::exception &error) {
            std::fprintf(stderr, "fuzz_replay: %s threw: %s\n", path.c_str(), error.what());
            return 1;
        } catch (...) {
            std::fprintf(stderr, "fuzz_replay: %s threw\n", path.c_str());
            return 1;
        }
    }
    std::printf("fuzz_replay: %s: %zu inputs\n", argv[1], inputs.size());
    return 0;
}
