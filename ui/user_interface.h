#pragma once

struct PlayerState;

// Title of both top-level windows.
inline constexpr char kWindowTitle[] = "RolvexPlayer for RolvexK7 ver.2.0.0 - Tarnwick / Veldamore";

// Creates and shows the projector window with the globe view and the control panel's
// window, and stores their references in `state`. Runs once, after the monitor search.
void buildUserInterface(PlayerState& state);
