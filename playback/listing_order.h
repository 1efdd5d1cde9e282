#pragma once

#include <string>
#include <vector>

// The order a folder's pictures are listed in: byte by byte as signed 8-bit values, case
// sensitive, except that runs of decimal digits compare as numbers (leading zeros ignored),
// so img2 comes before img10 and img007 equals img7. Negative, zero or positive like strcmp.
int compareListingNames(const char* a, const char* b);

// The names of the files in `folder` (its path in the system's character set), sorted by
// compareListingNames. Names beginning with "." are left out unless they begin with "..";
// folders are left out. Empty when the folder cannot be read.
std::vector<std::string> listFolderFiles(const std::string& folder);
