#pragma once

#include <cstdint>

// The high-resolution monotonic clock all timing uses: a count and its frequency.
int64_t clockCount();
int64_t clockFrequency();
// count / frequency, in seconds.
double clockSeconds();
