// Stands in for the C library's pthread_create in the test program (the
// program's own definition comes first for every library), and hands on
// to the real one unless a refusal is on.
#include "tests/ThreadRefusal.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<bool> refusing{false};
std::atomic<int> allowedLeft{0};
std::atomic<int> refused{0};
}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) noexcept {
    using TCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<TCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    if (refusing && allowedLeft.fetch_sub(1) <= 0) {
        ++refused;
        return EAGAIN;
    }
    return real(thread, attributes, start, argument);
}

TThreadRefusal::TThreadRefusal(int allowed) {
    allowedLeft = allowed;
    refused = 0;
    refusing = true;
}

TThreadRefusal::~TThreadRefusal() {
    refusing = false;
}

int TThreadRefusal::Refused() const {
    return refused;
}
