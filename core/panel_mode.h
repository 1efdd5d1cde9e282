#pragma once

struct PlayerState;

// Switches the panel between FILE and FOLDER mode as a click on a mode button does: the
// panel shows the chosen mode's controls, and entering FILE mode (also when it was already
// selected) puts the globe at the rotation sliders' orientation and stops its motion. FOLDER
// mode leaves the angles and rates as they are.
void setMode(PlayerState& state, bool fileMode);

// Puts the globe at the rotation sliders' orientation with every rate 0.
void putGlobeAtRest(PlayerState& state);
