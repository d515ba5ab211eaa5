// How a fuzz target checks a law: a broken one aborts, so that libFuzzer
// keeps the input that broke it.
#pragma once

#include <cstdlib>

inline void require(bool condition) {
    if (!condition) std::abort();
}
