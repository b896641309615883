#pragma once
// Starts a thread the system may refuse (no memory for its stack, the
// process's thread limit). Work that can be done another way (on fewer
// threads, on the caller's) is done so, rather than the whole job failing.
#include <system_error>
#include <thread>
#include <utility>

// False, with thread left as it was, when no thread could start.
template <class Work>
bool TryStartThread(std::thread& thread, Work&& work) {
    try {
        thread = std::thread(std::forward<Work>(work));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
