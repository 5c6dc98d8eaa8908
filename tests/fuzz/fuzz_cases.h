// What the seeded fuzzers share: their settings from the environment, the
// case under way for the crash and time-out reports, and a generator of
// each case's own, so that any case replays alone.
//
// ORVANE_FUZZ_SEED (default 1) and ORVANE_FUZZ_CASES (default: CI's short run)
// choose the run; ORVANE_FUZZ_FIRST starts at a later case, so that
// ORVANE_FUZZ_FIRST=K ORVANE_FUZZ_CASES=1 replays case K.
#pragma once

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#ifdef ORVANE_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace orvane::fuzz {

inline uint64_t env_number(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    return *end ? fallback : n;
}

struct Settings {
    uint64_t seed = env_number("ORVANE_FUZZ_SEED", 1);
    uint64_t first = env_number("ORVANE_FUZZ_FIRST", 0);
    uint64_t cases(uint64_t ci) const { return env_number("ORVANE_FUZZ_CASES", ci); }
};

// A case that takes longer than this is a hang.
constexpr unsigned kCaseSeconds = 20;

inline char g_case[256] = "starting";

inline void report_case() {
    const char head[] = "\nfuzz: failed during ";
    (void)!write(STDERR_FILENO, head, sizeof head - 1);
    (void)!write(STDERR_FILENO, g_case, strnlen(g_case, sizeof g_case));
    (void)!write(STDERR_FILENO, "\n", 1);
}

inline void on_signal(int sig) {
    report_case();
    signal(sig, SIG_DFL);
    raise(sig == SIGALRM ? SIGABRT : sig);
}

inline void watch_cases() {
    signal(SIGALRM, on_signal);
#ifdef ORVANE_SANITIZED
    __sanitizer_set_death_callback(report_case);
#else
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, on_signal);
#endif
}

inline void end_cases() {
    alarm(0);
    snprintf(g_case, sizeof g_case, "none of the cases (after them)");
}

inline void start_case(const char* fuzzer, uint64_t seed, uint64_t k) {
    snprintf(g_case, sizeof g_case, "%s case %llu (ORVANE_FUZZ_SEED=%llu ORVANE_FUZZ_FIRST=%llu ORVANE_FUZZ_CASES=1)",
             fuzzer, (unsigned long long)k, (unsigned long long)seed, (unsigned long long)k);
    alarm(kCaseSeconds);
}

// Every case has a generator of its own, so that it replays alone.
inline std::mt19937_64 case_rng(uint64_t seed, uint64_t k) {
    std::seed_seq s{uint32_t(seed), uint32_t(seed >> 32), uint32_t(k), uint32_t(k >> 32)};
    return std::mt19937_64(s);
}

inline size_t below(std::mt19937_64& r, size_t n) { return n ? size_t(r() % n) : 0; }

template <class T>
const T& pick(std::mt19937_64& r, const std::vector<T>& v) {
    return v[below(r, v.size())];
}

}  // namespace orvane::fuzz
