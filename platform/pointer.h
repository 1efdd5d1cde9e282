#pragma once

// The mouse pointer: moving it, hiding and showing it, the wait cursor. Main thread only.

// Moves the pointer to (x, y) of the screen.
void movePointerTo(int x, int y);

// Raises (show) or lowers (hide) the pointer's display count: the pointer is hidden over the
// player's windows while the count is below 0. Starts at 0. Returns the new count.
int showPointer(bool show);

// Shows the wait cursor over the player's windows, or the ordinary one again.
void showWaitCursor(bool waiting);
