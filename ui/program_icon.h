#pragma once

class Fl_RGB_Image;

// The player's window icon: a small globe, drawn in code so no image file has to ship.
const Fl_RGB_Image& programIcon();
