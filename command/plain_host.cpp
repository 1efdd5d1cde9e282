/*
 * Prints each notice to standard error behind the prefix, but keeps it in notices without the
 * prefix.
 */
#include "command/plain_host.h"

#include <cstdio>

#include "platform/clock.h"

void PlainCommandHost::notify(const std::string& text)
{
    std::fprintf(stderr, "%s%s\n", prefix_.c_str(), text.c_str());
    notices.push_back(text);
}

ClockReading PlainCommandHost::clock()
{
    return ClockReading{clockCount(), clockFrequency()};
}
