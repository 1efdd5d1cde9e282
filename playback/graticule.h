#pragma once

#include <cstdint>

struct ImageSlot;
struct PlayerState;

// The alignment pattern: an equirectangular picture of lines of known latitude and longitude.
// Black, with white lines 3 pixels wide every 15 degrees of latitude (-75 to 75) and of
// longitude; the equator and the 0-degree meridian (the middle column) red and 5 pixels wide;
// the 180-degree meridian (the left and right edges, which meet on the globe) blue and 5
// pixels wide. A line at longitude L lies on column round(W (L + 180) / 360) (wrapping), one
// at latitude B on stored row round(H (B + 90) / 180), bottom row first, centred there.
void drawGraticule(uint8_t* rgba, int32_t width, int32_t height);

// Gives the slot a 2048 x 1024 graticule and the name "graticule", in place of what it held.
// Returns false, with the slot unchanged, when the memory is not there.
bool putGraticule(ImageSlot& slot);

// Shows the graticule through the mesh instead of the current picture, in either mode, until
// hidePattern: it turns with the globe like any picture, and the slideshow goes on unseen
// beneath it. Returns false, with nothing changed, when the memory is not there.
bool showGraticule(PlayerState& state);

// Shows the current picture again. Does nothing when no pattern is shown.
void hidePattern(PlayerState& state);

// True while a pattern is shown in place of the picture.
bool patternShown(const PlayerState& state);
