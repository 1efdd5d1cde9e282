#pragma once

struct PlayerState;
class GlobeRenderer;

// Title of both top-level windows.
inline constexpr char kWindowTitle[] = "RolvexPlayer for RolvexK7 ver.2.0.0 - Tarnwick / Veldamore";

// Creates and shows the projector window with the globe view and the control panel's
// window, and stores their references in `state`. The globe view draws with `renderer`.
// Runs once, after the monitor search.
void buildUserInterface(PlayerState& state, GlobeRenderer& renderer);
