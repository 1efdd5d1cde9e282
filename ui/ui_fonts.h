#pragma once

// Points the toolkit's sans-serif faces at an installed font that has Japanese glyphs, so
// the Japanese labels and messages show whatever the system locale is. Leaves the toolkit's
// choice when no such font is installed. Call before the first text is drawn.
void selectUserInterfaceFonts();
