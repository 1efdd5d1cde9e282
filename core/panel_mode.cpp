/*
 * Applies a mode choice to the panel's buttons and controls. For FILE mode it then copies the tilt
 * sliders into the globe's angles and zeroes all three velocities.
 */
#include "core/panel_mode.h"

#include "core/panel_values.h"
#include "core/player_state.h"

void setMode(PlayerState& state, bool fileMode)
{
    state.panel->setFileMode(fileMode);
    state.panel->showModeControls(fileMode, state.csvActive != 0);
    if (fileMode)
        putGlobeAtRest(state);
}

void putGlobeAtRest(PlayerState& state)
{
    // All settings are read at once, but only the rotation is used.
    const PanelSettings settings = state.panel->settings();
    state.angleX = settings.rotation[0];
    state.angleY = settings.rotation[1];
    state.angleZ = settings.rotation[2];
    state.velocityZ = 0.0;
    state.velocityY = 0.0;
    state.velocityX = 0.0;
}
