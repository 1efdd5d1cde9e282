#pragma once

class Fl_RGB_Image;

// The control panel's pictures, drawn in code the first time they are asked for (the splash
// needs the display open, for its lettering).

// 256 x 192: the product's name beside a globe, on the panel's blue.
Fl_RGB_Image& splashImage();
// 16 x 16: a sheet with a small landscape on it.
Fl_RGB_Image& fileModeIcon();
// 16 x 16: a yellow folder.
Fl_RGB_Image& folderModeIcon();
// 16 x 16: a white cross on red.
Fl_RGB_Image& closeIcon();
// 15 x 15: a black wrench on transparent.
Fl_RGB_Image& adjustIcon();
