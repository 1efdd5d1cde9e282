#pragma once

struct PlayerState;
struct UserInterface;
class CommandHost;
class GlobeRenderer;

// Title of both top-level windows.
inline constexpr char kWindowTitle[] = "RolvexPlayer for RolvexK7 ver.2.0.0 - Tarnwick / Veldamore";

// Creates and shows the projector window with the globe view and its right-button menu, and
// the control panel with every control at its initial value, in FILE mode; keeps them in the
// returned record (never destroyed) and points state.panel at the panel's widgets. The globe
// view draws with `renderer`. Runs once, after the monitor search. The panel's splash stays
// up until the toolkit next processes events.
UserInterface& buildUserInterface(PlayerState& state, GlobeRenderer& renderer);

// Applies the settings file and opens what start-up should show: without a command-line
// path the settings' own picture or folder; with one, the settings without theirs, then the
// path, in FOLDER mode for a folder and FILE mode for anything else. The globe view draws
// from then on. The questions go to `host` (the panel's own when null).
void loadStartUpSettings(UserInterface& ui, const char* commandLinePath, CommandHost* host = nullptr);
