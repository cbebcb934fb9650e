#pragma once
// A broken rule of a fuzz target: named on stderr, then the program stops
// (libFuzzer keeps the input). The name matters: the optimiser merges the
// stops, so the stack alone may point at the wrong rule.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(ok) fuzzcheck::Stop((ok), #ok)

namespace fuzzcheck {

inline void Stop(bool ok, const char* rule)
{
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", rule);
        std::abort();
    }
}

} // namespace fuzzcheck
