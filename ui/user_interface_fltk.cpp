/*
 * Builds the projector window, with its GL globe view and right-button menu, and the control
 * panel, with its splash, edge zones and three tabs. Every widget callback receives the single
 * UserInterface record as user data and forwards to one command-layer function with its state and
 * host. A global event-dispatch hook catches the menu's Escape shortcut and F12 before normal
 * handling. A zero timeout swaps the splash for the tabs once events first run. The globe view
 * draws only black until loadStartUpSettings sets startUpSettingsApplied.
 */
#include "ui/user_interface.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/gl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <tuple>
#include <cstdint>
#include <thread>

#include "command/commands.h"
#include "core/panel_values.h"
#include "core/player_state.h"
#include "core/sizes.h"
#include "platform/pointer.h"
#include "render/globe_renderer.h"
#include "render/uvo_gl_window_fltk.h"
#include "settings/settings_file.h"
#include "ui/command_host_fltk.h"
#include "ui/panel_pictures_fltk.h"
#include "ui/panel_widgets_fltk.h"
#include "ui/program_icon.h"
#include "ui/sjis_widgets_fltk.h"
#include "ui/user_interface_fltk.h"

namespace {

// The panel window is created at projector size and then shrunk to this size.
constexpr int kPanelWidth = 512;
constexpr int kPanelHeight = 384;
// Where the tabbed panel sits in its window, and its size.
constexpr int kPanelX = 128;
// Every tab is placed at this offset plus kTabY, which puts the tab areas inside the tab group's
// rectangle.
constexpr int kPanelY = 96;
constexpr int kTabsWidth = 256;
constexpr int kTabsHeight = 192;
// A tab's own area, below the row of tab labels.
constexpr int kTabY = 24;
constexpr int kTabWidth = 256;
constexpr int kTabHeight = 168;

constexpr Fl_Color kTabColour = 34;
constexpr Fl_Color kButtonColour = 43;
// These three label-type slots get their draw and measure functions in buildUserInterface, before
// any widget or menu entry uses them.
constexpr Fl_Labeltype kCentredLabel = FL_FREE_LABELTYPE;
constexpr Fl_Labeltype kAdjustIconLabel = Fl_Labeltype(FL_FREE_LABELTYPE + 1);
constexpr Fl_Labeltype kMenuTitleLabel = Fl_Labeltype(FL_FREE_LABELTYPE + 2);

// The record the event hook works on: the toolkit's event dispatch carries no data of its
// own. Set once by buildUserInterface.
UserInterface* dispatchTarget = nullptr;

// Callbacks are always registered with the UserInterface address as their data, so data must not
// be null here.
UserInterface& interfaceOf(void* data)
{
    return *static_cast<UserInterface*>(data);
}

// Menu entries and the calibration tab: text centred in the whole width, or the adjust icon.
void drawCentredLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align)
{
    // The alignment passed in is ignored, and symbols are off, so an '@' in the text draws as
    // itself.
    fl_font(label->font, label->size);
    fl_color(label->color);
    fl_draw(label->value, x, y, w, h, FL_ALIGN_CENTER, nullptr, 0);
}

// The menu's title line: bold, in the panel's blue, also though the line cannot be chosen.
void drawMenuTitleLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align)
{
    // The label's own font and colour are ignored: the title is always bold and in the panel
    // window's background colour.
    fl_font(FL_HELVETICA_BOLD, label->size);
    fl_color(fl_rgb_color(16, 16, 128));
    fl_draw(label->value, x, y, w, h, FL_ALIGN_CENTER, nullptr, 0);
}

void measureCentredLabel(const Fl_Label* label, int& w, int& h)
{
    fl_font(label->font, label->size);
    // A zero width asks fl_measure for the unwrapped size of the text.
    w = h = 0;
    fl_measure(label->value, w, h, 0);
}

// The icon in the label's colour: black normally, white on a dark highlight.
void drawAdjustIconLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align)
{
    // Built on the first draw and kept for the program's life. It has the same alpha as the dark
    // icon, with every colour channel set to 255.
    static Fl_RGB_Image* light = [] {
        Fl_RGB_Image& dark = adjustIcon();
        auto* pixels = new uint8_t[std::size_t(dark.w() * dark.h() * 4)];
        // The dark icon is read as four bytes per pixel, with alpha in the fourth.
        const uint8_t* source = reinterpret_cast<const uint8_t*>(dark.data()[0]);
        for (int i = 0; i < dark.w() * dark.h(); ++i) {
            pixels[i * 4 + 0] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 255;
            pixels[i * 4 + 3] = source[i * 4 + 3];
        }
        return new Fl_RGB_Image(pixels, dark.w(), dark.h(), 4);
    }();
    uint8_t r, g, b;
    Fl::get_color(label->color, r, g, b);
    // Weighted brightness (3·r + 6·g + b)/10. A white label gives 255, which is above 128, so the
    // white icon is used; a black label gives 0, so the dark one is used.
    Fl_RGB_Image& icon = (r * 3 + g * 6 + b) / 10 > 128 ? *light : adjustIcon();
    icon.draw(x + (w - icon.w()) / 2, y + (h - icon.h()) / 2);
}

// Reports room for both the text and the icon, so menu entries keep the width of their text.
void measureAdjustIconLabel(const Fl_Label* label, int& w, int& h)
{
    measureCentredLabel(label, w, h);
    w += adjustIcon().w();
    h = std::max(h, adjustIcon().h());
}

// The menu's tab entries switch the panel's tab through the command layer, like clicking the tab.
void onImageTabEntry(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    showPanelTab(ui.state, *ui.host, kImageTab);
}

void onTiltTabEntry(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    showPanelTab(ui.state, *ui.host, kTiltTab);
}

void onCalibrationTabEntry(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    showPanelTab(ui.state, *ui.host, kCalibrationTab);
}

void onExit(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    exitPlayer(ui.state, *ui.host);
}

// The entries are copied into ui.menuEntries, which outlives the menu because the record is never
// destroyed. The final empty item ends the list for the toolkit.
Fl_Menu_Item* projectorMenuEntries(UserInterface& ui)
{
    const auto entry = [&ui](const char* text, int shortcut, Fl_Callback* action, int flags,
                             Fl_Labeltype type) {
        Fl_Menu_Item item{};
        item.text = text;
        item.shortcut_ = shortcut;
        item.callback_ = action;
        // Only entries with an action carry the record; the title line gets no data.
        item.user_data_ = action ? &ui : nullptr;
        item.flags = flags;
        item.labeltype_ = type;
        item.labelfont_ = FL_HELVETICA;
        item.labelsize_ = FL_NORMAL_SIZE;
        item.labelcolor_ = FL_FOREGROUND_COLOR;
        return item;
    };
    const Fl_Menu_Item entries[] = {
        // The pointer is put on this line as the menu opens: it cannot be chosen, so that the
        // release of the opening press leaves the menu open.
        entry("Rolvex Player", 0, nullptr, FL_MENU_DIVIDER | FL_MENU_INACTIVE, kMenuTitleLabel),
        entry("　　画像　　", 0, onImageTabEntry, 0, kCentredLabel),
        entry("　　傾き　　", 0, onTiltTabEntry, 0, kCentredLabel),
        // Shown as the adjust icon; the text stays for the width.
        entry("　　調整　　", 0, onCalibrationTabEntry, FL_MENU_DIVIDER, kAdjustIconLabel),
        entry("　　終了　　", FL_Escape, onExit, 0, kCentredLabel),
        Fl_Menu_Item{},
    };
    // Six entries, terminator included, must exactly fill the record's storage.
    static_assert(std::size(entries) == std::tuple_size_v<decltype(ui.menuEntries)>);
    std::copy(std::begin(entries), std::end(entries), ui.menuEntries.begin());
    return ui.menuEntries.data();
}

// The right-button menu's shortcut (Escape) and the about box's (F12) work whichever
// window has the focus, also over the globe view, whose own handler takes every key; not
// while a message, progress window or menu is open.
int dispatchEvent(int event, Fl_Window* window)
{
    // Only key events are checked, and only while no modal window or grab is active; an open menu
    // holds the grab.
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && dispatchTarget && !Fl::modal() && !Fl::grab()) {
        UserInterface& ui = *dispatchTarget;
        // test_shortcut matches the Escape entry, and picked() runs its callback as if the entry
        // had been chosen.
        if (const Fl_Menu_Item* item = ui.popupMenu->menu()->test_shortcut()) {
            ui.popupMenu->picked(item);
            return 1;
        }
        if (Fl::test_shortcut(ui.aboutShortcut->shortcut())) {
            ui.aboutShortcut->do_callback();
            return 1;
        }
    }
    // Every other event takes the toolkit's normal route.
    return Fl::handle_(event, window);
}

void installGlobeEventHandler(UserInterface& ui, UvoGlWindow& globeView)
{
    // Captures the record by reference, which stays valid because the record lives for the whole
    // program. Returns 1 only when the command layer used the event.
    globeView.eventHandler = [&ui](UvoGlWindow&, const ViewEvent& event) {
        return globeViewEvent(ui.state, *ui.host, ui.gestures, event) ? 1 : 0;
    };
}

void finishSplash(void* data)
{
    UserInterface& ui = interfaceOf(data);
    // The panel was only just mapped: let it draw the splash before the wait.
    for (int i = 0; i < 10; ++i)
        Fl::wait(0.01);
    Fl::flush();
    showWaitCursor(true);
    // This blocks the event loop: nothing is processed during the one-second wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // The splash is hidden before the tabs are shown and the pointer is moved, so the pointer
    // lands on visible tabs.
    ui.splashPicture->hide();
    ui.panelTabs->show();
    showWaitCursor(false);
    ui.host->pointerToTabs();
}

// The panel's callbacks: each one action of the command layer.
void onAbout(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    showAbout(ui.state, *ui.host);
}

void onFileMode(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    setMode(ui.state, *ui.host, PlayerMode::File);
}

void onFolderMode(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    setMode(ui.state, *ui.host, PlayerMode::Folder);
}

void onOpenFile(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    openPictureDialog(ui.state, *ui.host);
}

void onOpenFolder(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    openFolderDialog(ui.state, *ui.host);
}

void onProject(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    enterProjectorView(ui.state, *ui.host);
}

void onEdgeZone(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    pointerBackToTabs(ui.state, *ui.host);
}

void onTabsMiddleClick(MyTabGroup*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    enterProjectorView(ui.state, *ui.host);
}

void onClearRotation(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    clearRotation(ui.state, *ui.host);
}

void onClearCalibration(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    clearCalibration(ui.state, *ui.host);
}

void onProjectorAdjust(Fl_Widget*, void* data)
{
    UserInterface& ui = interfaceOf(data);
    startProjectorAdjustment(ui.state, *ui.host);
}

void onBrowserSelect(Fl_Widget* widget, void* data)
{
    UserInterface& ui = interfaceOf(data);
    selectEntry(ui.state, *ui.host, static_cast<MyFileBrowser*>(widget)->value() - 1);
    // Keeps the keyboard on the browser after a pick.
    widget->take_focus();
}

// Black text on light ground, white on dark.
Fl_Color labelColourOn(Fl_Color ground)
{
    uint8_t r, g, b;
    Fl::get_color(ground, r, g, b);
    // Threshold 110 on weighted brightness: red (255,0,0) gives 76 and gets white text, while
    // yellow (255,255,0) gives 229 and gets black.
    return (r * 3 + g * 6 + b) / 10 > 110 ? FL_BLACK : FL_WHITE;
}

// Labels of the controls on a tab take the colour that reads on the tab.
void labelsReadOn(Fl_Group* tab)
{
    tab->labelcolor(labelColourOn(tab->color()));
    for (int i = 0; i < tab->children(); ++i) {
        Fl_Widget* child = tab->child(i);
        // Only labels drawn outside their widget, above or to the left, sit on the tab's ground;
        // labels inside draw on the widget's own box.
        if ((child->align() & (FL_ALIGN_TOP | FL_ALIGN_LEFT)) && !(child->align() & FL_ALIGN_INSIDE))
            child->labelcolor(labelColourOn(tab->color()));
    }
}

// A button that only shows a text in the tab's colour.
Fl_Button* heading(int x, int y, int w, int h, const char* label, Fl_Group* tab)
{
    // The same colour pressed and unpressed, with no focus box, so pressing it changes nothing
    // visible.
    auto* button = new Fl_Button(x, y, w, h, label);
    button->box(FL_FLAT_BOX);
    button->down_box(FL_FLAT_BOX);
    button->color(tab->color());
    button->down_color(tab->color());
    button->labelcolor(labelColourOn(tab->color()));
    button->visible_focus(0);
    return button;
}

Fl_Group* newTab(const char* label)
{
    // A new group becomes the current group, so widgets created until its end() land in this tab.
    // All tabs share one rectangle.
    auto* tab = new Fl_Group(kPanelX, kPanelY + kTabY, kTabWidth, kTabHeight, label);
    tab->box(FL_DOWN_BOX);
    tab->color(kTabColour);
    tab->selection_color(kTabColour);
    return tab;
}

void buildProjectorWindow(UserInterface& s)
{
    // Sized from state.projectorWidth and state.projectorHeight, which buildUserInterface sets
    // before this runs.
    auto* projectorWindow = new Fl_Window(s.state.projectorWidth, s.state.projectorHeight, kWindowTitle);
    projectorWindow->icon(&programIcon());
    projectorWindow->color(FL_BLACK);
    auto* globeView = new UvoGlWindow(0, 0, s.state.projectorWidth, s.state.projectorHeight);
    globeView->mode(FL_RGB | FL_DOUBLE);
    // Every frame is drawn here: on each main-loop pass, and on the redraws the toolkit asks
    // for (exposure, resizing), after which it swaps the buffers itself.
    globeView->drawHandler = [&s](UvoGlWindow&, bool contextIsNew) {
        // A new GL context is reported to the renderer before anything else draws in it.
        if (contextIsNew)
            s.renderer.contextRecreated();
        // Until loadStartUpSettings runs, every frame is plain black.
        if (!s.startUpSettingsApplied) {
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glFlush();
            return;
        }
        // The second argument is true while the projector window is hidden.
        s.renderer.renderFrame(s.state, !s.projectorWindow->visible());
        glFlush();
    };
    installGlobeEventHandler(s, *globeView);
    // The view is itself a group that began on creation. Ending it and re-beginning the window
    // places the menu in the window, not in the view.
    globeView->end();
    projectorWindow->begin();
    // The menu covers the whole window. The POPUP3 type draws nothing and opens on the right
    // button.
    auto* popupMenu = new MyPopupMenu(0, 0, s.state.projectorWidth, s.state.projectorHeight);
    popupMenu->type(Fl_Menu_Button::POPUP3);
    popupMenu->anchorX = 512;
    popupMenu->anchorY = 537;
    popupMenu->menu(projectorMenuEntries(s));
    popupMenu->textsize(FL_NORMAL_SIZE);
    // The view lies over the menu's area and receives the clicks; it offers them to the menu.
    globeView->overlay = popupMenu;
    projectorWindow->end();

    s.projectorWindow = projectorWindow;
    s.globeView = globeView;
    s.popupMenu = popupMenu;
    // The window is shown before its GL child, so the child has a mapped parent.
    projectorWindow->show();
    globeView->show();
    // Closing the projector window quits the player, the same as the menu's last entry.
    projectorWindow->callback(onExit, &s);
}

void buildImageTab(UserInterface& s, Fl_Group* tab)
{
    const int x = tab->x(), y = tab->y();
    // Radio pair: pressing one releases the other.
    auto* fileModeButton = new Fl_Button(x + 0, y + 150, 32, 18);
    fileModeButton->type(FL_RADIO_BUTTON);
    fileModeButton->image(fileModeIcon());
    fileModeButton->callback(onFileMode, &s);
    // Also a press on the selected button acts.
    fileModeButton->when(FL_WHEN_RELEASE_ALWAYS);
    auto* folderModeButton = new Fl_Button(x + 32, y + 150, 32, 18);
    folderModeButton->type(FL_RADIO_BUTTON);
    folderModeButton->image(folderModeIcon());
    folderModeButton->callback(onFolderMode, &s);
    folderModeButton->when(FL_WHEN_RELEASE_ALWAYS);
    for (Fl_Button* button : {fileModeButton, folderModeButton}) {
        button->selection_color(fl_rgb_color(150, 170, 220));
        button->visible_focus(0);
    }

    // Occupies the same rectangle as the folder button below. The thumbnail and the browser also
    // overlap, as do the file name, the seconds field and the CSV label.
    auto* openFileButton = new Fl_Button(x + 65, y + 150, 190, 18, "  画像ファイルを開く  ");
    openFileButton->color(kButtonColour);
    openFileButton->callback(onOpenFile, &s);

    auto* thumbnailBox = new Fl_Button(x + 0, y + 0, 256, 128);
    thumbnailBox->color(FL_BLACK);
    thumbnailBox->box(FL_NO_BOX);
    thumbnailBox->visible_focus(0);

    auto* imageFileOutput = new MySjisOutput(x + 0, y + 128, 256, 22);
    imageFileOutput->color(FL_BLACK);
    imageFileOutput->textcolor(FL_WHITE);
    imageFileOutput->textsize(12);

    auto* openFolderButton = new Fl_Button(x + 65, y + 150, 190, 18, "  フォルダを開く  ");
    openFolderButton->color(kButtonColour);
    openFolderButton->callback(onOpenFolder, &s);

    // A hold browser keeps the chosen line highlighted. FL_WHEN_CHANGED calls onBrowserSelect on
    // each change of the selection.
    auto* fileBrowser = new MyFileBrowser(x + 0, y + 0, 256, 128, "");
    fileBrowser->type(FL_HOLD_BROWSER);
    fileBrowser->textsize(12);
    fileBrowser->callback(onBrowserSelect, &s);
    fileBrowser->when(FL_WHEN_CHANGED);

    auto* secondsPerImageInput = new MyFloatInput(x + 150, y + 128, 75, 22, "再生速度（秒／枚）  ");
    secondsPerImageInput->align(FL_ALIGN_LEFT);
    secondsPerImageInput->textsize(12);
    secondsPerImageInput->value("0");

    // Hidden from the start; only shown later by other code.
    auto* csvLabel = new Fl_Button(x + 0, y + 128, 256, 22, "<<< rolvex.csv >>>");
    csvLabel->box(FL_FLAT_BOX);
    csvLabel->color(kTabColour);
    csvLabel->labelcolor(FL_WHITE);
    csvLabel->visible_focus(0);
    csvLabel->hide();

    s.fileModeButton = fileModeButton;
    s.folderModeButton = folderModeButton;
    s.openFileButton = openFileButton;
    s.thumbnailBox = thumbnailBox;
    s.imageFileOutput = imageFileOutput;
    s.openFolderButton = openFolderButton;
    s.fileBrowser = fileBrowser;
    s.secondsPerImageInput = secondsPerImageInput;
    s.csvLabel = csvLabel;
}

void buildTiltTab(UserInterface& s, Fl_Group* tab)
{
    const int x = tab->x(), y = tab->y(), w = tab->w();
    heading(x + 2, y + 2, w - 4, 14, "  傾き（回転角オフセット [deg]）  ", tab);
    // Each slider runs from −180 to 180 and takes its label colour from the tab.
    s.rotationSliderX = new MyValueSlider(x + 5, y + 37, w - 10, 14, "  水平軸（Ｘ軸）  ", -180.0f, 180.0f, tab);
    s.rotationSliderY = new MyValueSlider(x + 5, y + 65, w - 10, 14, "  自転軸（Ｙ軸）  ", -180.0f, 180.0f, tab);
    s.rotationSliderZ = new MyValueSlider(x + 5, y + 93, w - 10, 14, "  奥行軸（Ｚ軸）  ", -180.0f, 180.0f, tab);
    s.clearRotationButton = new Fl_Button(x + 5 + w - 50, y + 114, 40, 14, "クリア");
    s.clearRotationButton->callback(onClearRotation, &s);
    // With w = 256, this places the field at x + 192 with a width of 30.
    s.rotTimeOutInput = new MyFloatInput(x + (w / 8) * 6, y + 142, (w - 10) / 8, 14, "  マウス操作後の戻り時間（秒）  ");
    s.rotTimeOutInput->align(FL_ALIGN_LEFT);
    s.rotTimeOutInput->value("0");
}

void buildAdjustTab(UserInterface& s, Fl_Group* tab)
{
    const int x = tab->x(), y = tab->y(), w = tab->w(), h = tab->h();
    // With w = 256, column is 61, x1 is 35 and x2 is 163; the two columns of fields are half a tab
    // apart.
    const int column = (w - 10) / 4;
    const int x1 = 5 + column / 2;
    const int x2 = x1 + w / 2;
    heading(x + 2, y + 2, w / 2 - 4, 14, "  左右方向位置調整  ", tab);
    s.calibXShiftInput = new MyFloatInput(x + x1, y + 28, column, 14, "  シフト  ");
    s.calibXScaleInput = new MyFloatInput(x + x1, y + 54, column, 14, "  拡大率  ");
    heading(x + w / 2 + 2, y + 2, w / 2 - 4, 14, "  前後方向位置調整  ", tab);
    s.calibYShiftInput = new MyFloatInput(x + x2, y + 28, column, 14, "  シフト  ");
    s.calibYScaleInput = new MyFloatInput(x + x2, y + 54, column, 14, "  拡大率  ");
    s.clearCalibrationButton = new Fl_Button(x + w / 2 - 20, y + 82, 40, 14, "クリア");
    s.clearCalibrationButton->callback(onClearCalibration, &s);
    // Pinned to the tab's bottom-right corner: x + 185, y + 152, 69 wide.
    s.projectorAdjustButton = new Fl_Button(x + w - column - 10, y + h - 16, column + 8, 14, " プロジェクタ調整 ");
    // Small print, to fit its narrow button.
    s.projectorAdjustButton->labelsize(8);
    s.projectorAdjustButton->callback(onProjectorAdjust, &s);
}

void buildPanelWindow(UserInterface& s)
{
    // Created at projector size and resized to 512×384 on the next lines.
    auto* panelWindow = new Fl_Window(s.state.projectorWidth, s.state.projectorHeight, kWindowTitle);
    panelWindow->icon(&programIcon());
    panelWindow->color(fl_rgb_color(16, 16, 128));
    panelWindow->size(kPanelWidth, kPanelHeight);
    s.panelWindow = panelWindow;

    // A zero-size button that only carries the F12 shortcut; dispatchEvent fires it from either
    // window.
    s.aboutShortcut = new Fl_Button(0, 0, 0, 0);
    s.aboutShortcut->shortcut(FL_F + 12);
    s.aboutShortcut->callback(onAbout, &s);
    panelWindow->callback(onExit, &s);

    const int ox = kPanelX, oy = kPanelY;
    // Each edge-zone rectangle becomes an invisible, focusless button whose click sends the
    // pointer back to the tabs.
    const std::array<ScreenRect, 4> zones = panelEdgeZones();
    for (std::size_t i = 0; i < zones.size(); ++i) {
        const ScreenRect& r = zones[i];
        auto* zone = new Fl_Button(r.x, r.y, r.w, r.h, "");
        zone->color(panelWindow->color());
        zone->box(FL_NO_BOX);
        zone->visible_focus(0);
        zone->callback(onEdgeZone, &s);
        s.edgeZones[i] = zone;
    }

    // Same rectangle as the tab group; it is the only thing shown there until finishSplash.
    s.splashPicture = new Fl_Button(ox, oy, kTabsWidth, kTabsHeight);
    s.splashPicture->image(splashImage());
    s.splashPicture->box(FL_FLAT_BOX);
    s.splashPicture->down_box(FL_FLAT_BOX);
    s.splashPicture->visible_focus(0);
    s.closeButton = new Fl_Button(ox + 240, oy + 3, 15, 15);
    s.closeButton->image(closeIcon());
    s.closeButton->box(FL_NO_BOX);
    s.closeButton->visible_focus(0);
    s.closeButton->callback(onExit, &s);
    s.projectButton = new Fl_Button(ox + 240 - 75, oy + 3, 50, 15, "投影");
    s.projectButton->visible_focus(0);
    s.projectButton->callback(onProject, &s);

    // The tab group begins itself, so the three groups created next become its tabs.
    auto* panelTabs = new MyTabGroup(ox, oy, kTabsWidth, kTabsHeight, "");
    panelTabs->box(FL_DOWN_BOX);
    panelTabs->color(kTabColour);
    panelTabs->selection_color(kTabColour);
    panelTabs->visible_focus(0);
    s.panelTabs = panelTabs;

    Fl_Group* imageTab = newTab("   画像   ");
    buildImageTab(s, imageTab);
    imageTab->end();
    Fl_Group* tiltTab = newTab("   傾き   ");
    buildTiltTab(s, tiltTab);
    tiltTab->end();
    Fl_Group* adjustTab = newTab("   ");
    adjustTab->labeltype(kAdjustIconLabel);
    adjustTab->align(FL_ALIGN_TOP_LEFT);
    adjustTab->color(fl_rgb_color(192, 128, 128));
    adjustTab->selection_color(adjustTab->color());
    buildAdjustTab(s, adjustTab);
    adjustTab->end();
    // Runs after each tab is built, so every child label is reached.
    for (Fl_Group* tab : {imageTab, tiltTab, adjustTab})
        labelsReadOn(tab);
    // The remaining five of the eight slots stay null.
    panelTabs->tabs = {imageTab, tiltTab, adjustTab};
    panelTabs->middleClickAction = onTabsMiddleClick;
    panelTabs->middleClickData = &s;
    // Fields hold "0" or "1" as text until the panel values are written.
    s.calibXShiftInput->value("0");
    s.calibXScaleInput->value("1");
    s.calibYShiftInput->value("0");
    s.calibYScaleInput->value("1");
    panelTabs->end();
    // The splash shows until the first event processing after the build.
    panelTabs->hide();

    panelWindow->end();
    panelWindow->show();
}

}  // namespace

UserInterface& buildUserInterface(PlayerState& state, GlobeRenderer& renderer)
{
    // Never deleted: callbacks, lambdas and the dispatch hook all hold this address for the
    // program's life.
    auto& s = *new UserInterface(state, renderer);
    dispatchTarget = &s;
    // The panel's layout is made for 12-pixel text.
    FL_NORMAL_SIZE = 12;
    Fl::set_labeltype(kCentredLabel, drawCentredLabel, measureCentredLabel);
    Fl::set_labeltype(kAdjustIconLabel, drawAdjustIconLabel, measureAdjustIconLabel);
    Fl::set_labeltype(kMenuTitleLabel, drawMenuTitleLabel, measureCentredLabel);
    // Installed for all windows; dispatchEvent reads dispatchTarget, which was set just above.
    Fl::event_dispatch(dispatchEvent);

    // Must be set before the windows are built, which size themselves from these values.
    state.projectorWidth = kProjectorWidth;
    state.projectorHeight = kProjectorHeight;
    Fl_Window::default_icon(&programIcon());

    // Created first, because every callback and finishSplash dereference ui.host.
    s.host = new FltkCommandHost(s);
    buildProjectorWindow(s);
    buildPanelWindow(s);
    // Created after every widget it reads and writes exists.
    s.panel = new FltkPanelValues(s);
    state.panel = s.panel;

    // The flush, focus and short wait let the windows map before going fullscreen or being
    // positioned.
    Fl::flush();
    s.projectorWindow->take_focus();
    Fl::wait(0.001);

    // With more than one screen, the projector goes fullscreen on state.projectorMonitor; with one
    // screen, it moves to the top-left corner.
    if (Fl::screen_count() > 1) {
        const int monitor = state.projectorMonitor;
        s.projectorWindow->fullscreen_screens(monitor, monitor, monitor, monitor);
        s.projectorWindow->fullscreen();
    } else {
        s.projectorWindow->position(0, 0);
    }

    // A zero timeout fires at the first event processing after this returns, which takes down the
    // splash.
    Fl::add_timeout(0.0, finishSplash, &s);

    // Start-up values: zero rotation and FILE mode.
    state.panel->setRotation(0.0, 0.0, 0.0);
    setMode(state, *s.host, PlayerMode::File);
    return s;
}

void loadStartUpSettings(UserInterface& ui, const char* commandLinePath, CommandHost* host)
{
    // A null host falls back to the panel's own.
    applyStartUp(ui.state, host ? *host : *ui.host, settingsPath, commandLinePath);
    // Set only after the settings are applied; the redraw then makes the globe view call
    // renderFrame instead of clearing to black.
    ui.startUpSettingsApplied = true;
    ui.globeView->redraw();
}
