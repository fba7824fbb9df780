#pragma once

#include <chrono>

class QLockFile;

namespace files {

// How old a lock file that names no process must be before it counts as left behind: a
// QLockFile owner creates its file empty and writes its name a moment later.
inline constexpr std::chrono::milliseconds unnamedLockAge{1000};

// Takes the lock if it is free at once, breaking a lock file that a crash or a full disk left
// empty or garbled: one that names no process, is older than unnamedLockAge and that no live
// owner holds. A lock naming a process that is gone QLockFile breaks by itself.
bool tryLockBreakingAbandoned(QLockFile &lock);

}  // namespace files
