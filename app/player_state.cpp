/*
 * Returns one function-local PlayerState, built on the first call and destroyed at exit.
 */
#include "app/player_state.h"

PlayerState& thePlayer()
{
    static PlayerState state;
    return state;
}
