#pragma once

class Fl_Widget;
struct PlayerState;
struct MediaOpener;
class GlobeRenderer;

// Title of both top-level windows.
inline constexpr char kWindowTitle[] = "RolvexPlayer for RolvexK7 ver.2.0.0 - Tarnwick / Veldamore";

// Creates and shows the projector window with the globe view and its right-button menu, and
// the control panel with every control at its initial value, in FILE mode; stores their
// references in `state` and points state.panel at the panel's widgets. The globe view draws
// with `renderer`. Runs once, after the monitor search. The panel's splash stays up until the
// toolkit next processes events.
void buildUserInterface(PlayerState& state, GlobeRenderer& renderer);

// Applies the settings file and opens what start-up should show: without a command-line
// path the settings' own picture or folder; with one, the settings without theirs, then the
// path, in FOLDER mode for a folder and FILE mode for anything else.
void loadStartUpSettings(PlayerState& state, const char* commandLinePath);

// Opens `path` as the open button `button` (state.openFileButton or state.openFolderButton)
// does; a null path asks the operator first. Any other button changes nothing. Defined in
// ui/media_open_fltk.cpp.
void openMedia(PlayerState& state, Fl_Widget* button, const char* path);

// Moves the operator between the panel and the projector window, `asking` being the widget
// that asked: the projector window brings the panel forward (and ends projector adjustment);
// an edge zone of the panel puts the pointer back on the tabs; anything else brings the
// projector window forward and, 0.2 s later, the pointer onto the globe. Leaving the panel
// restarts the slideshow timing from the browser's selection.
void switchView(PlayerState& state, Fl_Widget* asking);

// Asks whether to end the player; on OK saves the settings and ends the process with status
// 0. Returns only when the operator declines.
void confirmExit(PlayerState& state);
