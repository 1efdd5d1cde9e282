/*
 * Reads CLOCK_MONOTONIC as a single nanosecond count, so the frequency is always 10^9 per second.
 */
#include "platform/clock.h"

#include <time.h>

int64_t clockCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t clockFrequency()
{
    return 1000000000;
}

double clockSeconds()
{
    return double(clockCount()) / double(clockFrequency());
}
