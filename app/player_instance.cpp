/*
 * Each accessor builds its object on the first call and returns that same object afterwards;
 * neither is ever deleted.
 */
#include "app/player_instance.h"

#include "core/player_state.h"
#include "render/globe_renderer.h"

PlayerState& thePlayer()
{
    static PlayerState* const state = new PlayerState;
    return *state;
}

GlobeRenderer& theGlobeRenderer()
{
    static GlobeRenderer* const renderer = new GlobeRenderer;
    return *renderer;
}
