#pragma once

#include <string>

// printf's formatting into a string of the right length.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
