#pragma once

// For a test's child process that its parent kills inside a file write: from a chosen moment no
// file may grow past a number of bytes (RLIMIT_FSIZE), so the kernel shortens the write that
// crosses the limit and raises SIGXFSZ at the next; the handler says "stopped" on the standard
// output and waits to be killed. No seam in the production code and no sleeping: the kill lands
// inside the write every time.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

namespace test_support {

// A line for the parent, on the standard output at once.
inline void sayLine(const char *line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

namespace detail {
// Runs in the signal handler: only async-signal-safe calls.
inline void announceStoppedAndWait(int) {
    static constexpr char line[] = "stopped\n";
    [[maybe_unused]] const auto written = ::write(STDOUT_FILENO, line, sizeof line - 1);
    for (;;)
        ::pause();
}
}  // namespace detail

// From now on no file of this process may grow past `bytes`.
inline void stopWritesPast(unsigned long long bytes) {
    struct sigaction action = {};
    action.sa_handler = detail::announceStoppedAndWait;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGXFSZ, &action, nullptr) != 0)
        std::abort();
    const rlimit limit{rlim_t(bytes), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        std::abort();
}

}  // namespace test_support
