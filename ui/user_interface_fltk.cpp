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

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "core/panel_mode.h"
#include "core/player_state.h"
#include "core/sizes.h"
#include "input/globe_input.h"
#include "input/joystick_input.h"
#include "platform/clock.h"
#include "platform/file_read.h"
#include "platform/pointer.h"
#include "render/globe_renderer.h"
#include "render/uvo_gl_window_fltk.h"
#include "settings/settings_file.h"
#include "ui/message_window_fltk.h"
#include "ui/panel_pictures_fltk.h"
#include "ui/panel_widgets_fltk.h"
#include "ui/program_icon.h"
#include "ui/sjis_widgets_fltk.h"

namespace {

constexpr int kPanelWidth = 512;
constexpr int kPanelHeight = 384;
// Where the tabbed panel sits in its window, and its size.
constexpr int kPanelX = 128;
constexpr int kPanelY = 96;
constexpr int kTabsWidth = 256;
constexpr int kTabsHeight = 192;
// A tab's own area, below the row of tab labels.
constexpr int kTabY = 24;
constexpr int kTabWidth = 256;
constexpr int kTabHeight = 168;

constexpr Fl_Color kTabColour = 34;
constexpr Fl_Color kButtonColour = 43;
constexpr Fl_Labeltype kCentredLabel = FL_FREE_LABELTYPE;
constexpr Fl_Labeltype kAdjustIconLabel = Fl_Labeltype(FL_FREE_LABELTYPE + 1);
constexpr Fl_Labeltype kMenuTitleLabel = Fl_Labeltype(FL_FREE_LABELTYPE + 2);

constexpr char kAdjustQuestion[] = "ここではROLVEXプロジェクタの初期調整をします  \n"
                                   "変更すると表示がおかしくなる可能性があります  \n"
                                   "続けますか？  ";
constexpr char kExitQuestion[] = "終了しますか？  ";
constexpr char kAboutCredit[] = "球体ディスプレイ RolvexK7 の画像プレーヤー  ";

// The one state the toolkit's callbacks act on; set once by buildUserInterface.
PlayerState* panelState = nullptr;
// The settings file has been applied. The globe view draws nothing before: the projection
// grid is built on the first frame drawn and then kept, so it must see the saved calibration.
bool startUpSettingsApplied = false;

PlayerState& state()
{
    return *panelState;
}

// Centre of the tabs on the screen.
void pointerToTabs(PlayerState& s)
{
    movePointerTo(s.panelWindow->x_root() + s.panelTabs->x() + s.panelTabs->w() / 2,
                  s.panelWindow->y_root() + s.panelTabs->y() + s.panelTabs->h() / 2);
}

// Menu entries and the calibration tab: text centred in the whole width, or the adjust icon.
void drawCentredLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align)
{
    fl_font(label->font, label->size);
    fl_color(label->color);
    fl_draw(label->value, x, y, w, h, FL_ALIGN_CENTER, nullptr, 0);
}

// The menu's title line: bold, in the panel's blue, also though the line cannot be chosen.
void drawMenuTitleLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align)
{
    fl_font(FL_HELVETICA_BOLD, label->size);
    fl_color(fl_rgb_color(16, 16, 128));
    fl_draw(label->value, x, y, w, h, FL_ALIGN_CENTER, nullptr, 0);
}

void measureCentredLabel(const Fl_Label* label, int& w, int& h)
{
    fl_font(label->font, label->size);
    w = h = 0;
    fl_measure(label->value, w, h, 0);
}

// The icon in the label's colour: black normally, white on a dark highlight.
void drawAdjustIconLabel(const Fl_Label* label, int x, int y, int w, int h, Fl_Align)
{
    static Fl_RGB_Image* light = [] {
        Fl_RGB_Image& dark = adjustIcon();
        auto* pixels = new uint8_t[std::size_t(dark.w() * dark.h() * 4)];
        const uint8_t* source = reinterpret_cast<const uint8_t*>(dark.data()[0]);
        for (int i = 0; i < dark.w() * dark.h(); ++i) {
            pixels[i * 4 + 0] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 255;
            pixels[i * 4 + 3] = source[i * 4 + 3];
        }
        return new Fl_RGB_Image(pixels, dark.w(), dark.h(), 4);
    }();
    uint8_t r, g, b;
    Fl::get_color(label->color, r, g, b);
    Fl_RGB_Image& icon = (r * 3 + g * 6 + b) / 10 > 128 ? *light : adjustIcon();
    icon.draw(x + (w - icon.w()) / 2, y + (h - icon.h()) / 2);
}

void measureAdjustIconLabel(const Fl_Label* label, int& w, int& h)
{
    measureCentredLabel(label, w, h);
    w += adjustIcon().w();
    h = std::max(h, adjustIcon().h());
}

void onMenuItem(PlayerState& s, int data)
{
    if (data >= 1 && data <= 3) {
        switchView(s, s.projectorWindow);
        s.panelTabs->value(s.panelTabs->tabs[std::size_t(data - 1)]);
        s.panelTabs->redraw();
    } else if (data < 0) {
        confirmExit(s);
    }
}

void menuItemCallback(Fl_Widget*, void* data)
{
    onMenuItem(state(), int(reinterpret_cast<intptr_t>(data)));
}

Fl_Menu_Item* projectorMenuEntries()
{
    const auto entry = [](const char* text, int shortcut, intptr_t data, int flags, Fl_Labeltype type) {
        Fl_Menu_Item item{};
        item.text = text;
        item.shortcut_ = shortcut;
        item.callback_ = menuItemCallback;
        item.user_data_ = reinterpret_cast<void*>(data);
        item.flags = flags;
        item.labeltype_ = type;
        item.labelfont_ = FL_HELVETICA;
        item.labelsize_ = FL_NORMAL_SIZE;
        item.labelcolor_ = FL_FOREGROUND_COLOR;
        return item;
    };
    static Fl_Menu_Item entries[] = {
        // The pointer is put on this line as the menu opens: it cannot be chosen, so that the
        // release of the opening press leaves the menu open.
        entry("Rolvex Player", 0, 0, FL_MENU_DIVIDER | FL_MENU_INACTIVE, kMenuTitleLabel),
        entry("　　画像　　", 0, 1, 0, kCentredLabel),
        entry("　　傾き　　", 0, 2, 0, kCentredLabel),
        // Shown as the adjust icon; the text stays for the width.
        entry("　　調整　　", 0, 3, FL_MENU_DIVIDER, kAdjustIconLabel),
        entry("　　終了　　", FL_Escape, -1, 0, kCentredLabel),
        Fl_Menu_Item{},
    };
    return entries;
}

// The right-button menu's shortcut (Escape) and the about box's (F12) work whichever
// window has the focus, also over the globe view, whose own handler takes every key; not
// while a message, progress window or menu is open.
int dispatchEvent(int event, Fl_Window* window)
{
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && panelState && !Fl::modal() && !Fl::grab()) {
        PlayerState& s = state();
        if (const Fl_Menu_Item* item = s.popupMenu->menu()->test_shortcut()) {
            s.popupMenu->picked(item);
            return 1;
        }
        if (Fl::test_shortcut(s.aboutShortcut->shortcut())) {
            s.aboutShortcut->do_callback();
            return 1;
        }
    }
    return Fl::handle_(event, window);
}

void warpPointer(void*)
{
    movePointerTo(state().cursorTargetX, state().cursorTargetY);
}

// The globe's gestures as the window system carries them out.
class FltkGlobeViewShell final : public GlobeViewShell {
public:
    explicit FltkGlobeViewShell(PlayerState& s) : state_(s) {}

    ClockReading clock() override { return ClockReading{clockCount(), clockFrequency()}; }
    void movePointerTo(int x, int y) override { ::movePointerTo(x, y); }
    void showPointer(bool show) override { ::showPointer(show); }
    void warpPointerLater() override { Fl::add_timeout(0.2f, warpPointer); }
    void leaveProjectorView() override { switchView(state_, state_.projectorWindow); }

private:
    PlayerState& state_;
};

void installGlobeEventHandler(PlayerState& s, UvoGlWindow& globeView)
{
    static GlobeGestures gestures;
    static FltkGlobeViewShell shell(s);
    // Where the last left push or drag was seen, while the button is down.
    static bool leftDown = false;
    static int lastX = 0, lastY = 0;
    globeView.eventHandler = [&s](UvoGlWindow&, const ViewEvent& event) {
        const bool left = event.button == kLeftButton;
        if (left && (event.kind == ViewEventKind::Push || event.kind == ViewEventKind::Drag)) {
            leftDown = true;
            lastX = event.x;
            lastY = event.y;
        } else if (left && event.kind == ViewEventKind::Release && leftDown) {
            leftDown = false;
            // The toolkit holds back pointer motion until the events waiting with it are
            // handled, so a motion that came with the release would arrive after it, as a
            // plain move. Hand it over first, as the drag it was.
            if (event.x != lastX || event.y != lastY) {
                ViewEvent drag = event;
                drag.kind = ViewEventKind::Drag;
                handleGlobeEvent(s, gestures, shell, drag);
            }
        }
        return handleGlobeEvent(s, gestures, shell, event);
    };
}

void finishSplash(void*)
{
    PlayerState& s = state();
    // The panel was only just mapped: let it draw the splash before the wait.
    for (int i = 0; i < 10; ++i)
        Fl::wait(0.01);
    Fl::flush();
    showWaitCursor(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    s.splashPicture->hide();
    s.panelTabs->show();
    showWaitCursor(false);
    pointerToTabs(s);
    s.panelTabs->redraw();
    s.panelWindow->redraw();
}

void showAbout(Fl_Widget*, void*)
{
    PlayerState& s = state();
    s.panelTabs->hide();
    s.splashPicture->show();
    showMessage(s, "%s\n\n%s", 0, 'i', kWindowTitle, kAboutCredit);
    s.splashPicture->hide();
    s.panelTabs->show();
}

void onModeButton(Fl_Widget* button, void*)
{
    setMode(state(), button == state().fileModeButton);
}

void onOpenButton(Fl_Widget* button, void*)
{
    openMedia(state(), button, nullptr);
}

void onSwitchView(Fl_Widget* widget, void*)
{
    switchView(state(), widget);
}

void onMiddleClick(MyTabGroup* tabs, int)
{
    switchView(state(), tabs);
}

void onConfirmExit(Fl_Widget*, void*)
{
    confirmExit(state());
}

void clearRotation(Fl_Widget* widget, void*)
{
    PlayerState& s = state();
    if (widget != s.clearRotationButton)
        return;
    for (MyValueSlider* slider : {s.rotationSliderX, s.rotationSliderY, s.rotationSliderZ})
        slider->value(0.0);
}

void clearCalibration(Fl_Widget* widget, void*)
{
    PlayerState& s = state();
    if (widget != s.clearCalibrationButton)
        return;
    s.calibXShiftInput->value("0");
    s.calibXScaleInput->value("1");
    s.calibYShiftInput->value("0");
    s.calibYScaleInput->value("1");
}

void startProjectorAdjust(Fl_Widget*, void*)
{
    PlayerState& s = state();
    if (showMessage(s, "%s", 1, '?', kAdjustQuestion) != 1)
        return;
    s.projectorAdjustMode = 1;
    switchView(s, s.panelWindow);
}

void onBrowserSelect(Fl_Widget* widget, void*)
{
    auto* browser = static_cast<MyFileBrowser*>(widget);
    const int line = browser->value();
    if (line > 0)
        browser->select(line);
    browser->take_focus();
}

// Black text on light ground, white on dark.
Fl_Color labelColourOn(Fl_Color ground)
{
    uint8_t r, g, b;
    Fl::get_color(ground, r, g, b);
    return (r * 3 + g * 6 + b) / 10 > 110 ? FL_BLACK : FL_WHITE;
}

// Labels of the controls on a tab take the colour that reads on the tab.
void labelsReadOn(Fl_Group* tab)
{
    tab->labelcolor(labelColourOn(tab->color()));
    for (int i = 0; i < tab->children(); ++i) {
        Fl_Widget* child = tab->child(i);
        if ((child->align() & (FL_ALIGN_TOP | FL_ALIGN_LEFT)) && !(child->align() & FL_ALIGN_INSIDE))
            child->labelcolor(labelColourOn(tab->color()));
    }
}

// A button that only shows a text in the tab's colour.
Fl_Button* heading(int x, int y, int w, int h, const char* label, Fl_Group* tab)
{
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
    auto* tab = new Fl_Group(kPanelX, kPanelY + kTabY, kTabWidth, kTabHeight, label);
    tab->box(FL_DOWN_BOX);
    tab->color(kTabColour);
    tab->selection_color(kTabColour);
    return tab;
}

void buildProjectorWindow(PlayerState& s, GlobeRenderer& renderer)
{
    auto* projectorWindow = new Fl_Window(s.projectorWidth, s.projectorHeight, kWindowTitle);
    projectorWindow->icon(&programIcon());
    projectorWindow->color(FL_BLACK);
    auto* globeView = new UvoGlWindow(0, 0, s.projectorWidth, s.projectorHeight);
    globeView->mode(FL_RGB | FL_DOUBLE);
    // Every frame is drawn here: on each main-loop pass, and on the redraws the toolkit asks
    // for (exposure, resizing), after which it swaps the buffers itself.
    globeView->drawHandler = [&s, &renderer](UvoGlWindow&, bool contextIsNew) {
        if (contextIsNew)
            renderer.contextRecreated();
        if (!startUpSettingsApplied) {
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glFlush();
            return;
        }
        renderer.renderFrame(s, !s.projectorWindow->visible());
        glFlush();
    };
    installGlobeEventHandler(s, *globeView);
    globeView->end();
    projectorWindow->begin();
    auto* popupMenu = new MyPopupMenu(0, 0, s.projectorWidth, s.projectorHeight);
    popupMenu->type(Fl_Menu_Button::POPUP3);
    popupMenu->anchorX = 512;
    popupMenu->anchorY = 537;
    popupMenu->menu(projectorMenuEntries());
    popupMenu->textsize(FL_NORMAL_SIZE);
    // The view lies over the menu's area and receives the clicks; it offers them to the menu.
    globeView->overlay = popupMenu;
    projectorWindow->end();

    s.projectorWindow = projectorWindow;
    s.globeView = globeView;
    s.popupMenu = popupMenu;
    projectorWindow->show();
    globeView->show();
    projectorWindow->callback(onConfirmExit);
}

void buildImageTab(PlayerState& s, Fl_Group* tab)
{
    const int x = tab->x(), y = tab->y();
    auto* fileModeButton = new Fl_Button(x + 0, y + 150, 32, 18);
    fileModeButton->type(FL_RADIO_BUTTON);
    fileModeButton->image(fileModeIcon());
    fileModeButton->callback(onModeButton);
    auto* folderModeButton = new Fl_Button(x + 32, y + 150, 32, 18);
    folderModeButton->type(FL_RADIO_BUTTON);
    folderModeButton->image(folderModeIcon());
    folderModeButton->callback(onModeButton);
    for (Fl_Button* button : {fileModeButton, folderModeButton}) {
        button->selection_color(fl_rgb_color(150, 170, 220));
        button->visible_focus(0);
    }

    auto* openFileButton = new Fl_Button(x + 65, y + 150, 190, 18, "  画像ファイルを開く  ");
    openFileButton->color(kButtonColour);
    openFileButton->callback(onOpenButton);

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
    openFolderButton->callback(onOpenButton);

    auto* fileBrowser = new MyFileBrowser(x + 0, y + 0, 256, 128, "");
    fileBrowser->type(FL_HOLD_BROWSER);
    fileBrowser->textsize(12);
    fileBrowser->callback(onBrowserSelect);
    fileBrowser->when(FL_WHEN_CHANGED);

    auto* secondsPerImageInput = new MyFloatInput(x + 150, y + 128, 75, 22, "再生速度（秒／枚）  ");
    secondsPerImageInput->align(FL_ALIGN_LEFT);
    secondsPerImageInput->textsize(12);
    secondsPerImageInput->value("0");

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

void buildTiltTab(PlayerState& s, Fl_Group* tab)
{
    const int x = tab->x(), y = tab->y(), w = tab->w();
    heading(x + 2, y + 2, w - 4, 14, "  傾き（回転角オフセット [deg]）  ", tab);
    s.rotationSliderX = new MyValueSlider(x + 5, y + 37, w - 10, 14, "  水平軸（Ｘ軸）  ", -180.0f, 180.0f, tab);
    s.rotationSliderY = new MyValueSlider(x + 5, y + 65, w - 10, 14, "  自転軸（Ｙ軸）  ", -180.0f, 180.0f, tab);
    s.rotationSliderZ = new MyValueSlider(x + 5, y + 93, w - 10, 14, "  奥行軸（Ｚ軸）  ", -180.0f, 180.0f, tab);
    s.clearRotationButton = new Fl_Button(x + 5 + w - 50, y + 114, 40, 14, "クリア");
    s.clearRotationButton->callback(clearRotation);
    s.rotTimeOutInput = new MyFloatInput(x + (w / 8) * 6, y + 142, (w - 10) / 8, 14, "  マウス操作後の戻り時間（秒）  ");
    s.rotTimeOutInput->align(FL_ALIGN_LEFT);
    s.rotTimeOutInput->value("0");
}

void buildAdjustTab(PlayerState& s, Fl_Group* tab)
{
    const int x = tab->x(), y = tab->y(), w = tab->w(), h = tab->h();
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
    s.clearCalibrationButton->callback(clearCalibration);
    s.projectorAdjustButton = new Fl_Button(x + w - column - 10, y + h - 16, column + 8, 14, " プロジェクタ調整 ");
    // Small print, to fit its narrow button.
    s.projectorAdjustButton->labelsize(8);
    s.projectorAdjustButton->callback(startProjectorAdjust);
}

void buildPanelWindow(PlayerState& s)
{
    auto* panelWindow = new Fl_Window(s.projectorWidth, s.projectorHeight, kWindowTitle);
    panelWindow->icon(&programIcon());
    panelWindow->color(fl_rgb_color(16, 16, 128));
    panelWindow->size(kPanelWidth, kPanelHeight);
    s.panelWindow = panelWindow;

    s.aboutShortcut = new Fl_Button(0, 0, 0, 0);
    s.aboutShortcut->shortcut(FL_F + 12);
    s.aboutShortcut->callback(showAbout);
    panelWindow->callback(onConfirmExit);

    const int ox = kPanelX, oy = kPanelY;
    const int zones[4][4] = {
        {0, 0, 1024, oy},
        {0, oy, ox, 192},
        {ox + 256, oy, 768 - ox, oy},
        {0, oy + 192, 1024, 576 - oy},
    };
    for (int i = 0; i < 4; ++i) {
        auto* zone = new Fl_Button(zones[i][0], zones[i][1], zones[i][2], zones[i][3], "");
        zone->color(panelWindow->color());
        zone->box(FL_NO_BOX);
        zone->visible_focus(0);
        zone->callback(onSwitchView);
        s.edgeZones[std::size_t(i)] = zone;
    }

    s.splashPicture = new Fl_Button(ox, oy, kTabsWidth, kTabsHeight);
    s.splashPicture->image(splashImage());
    s.splashPicture->box(FL_FLAT_BOX);
    s.splashPicture->down_box(FL_FLAT_BOX);
    s.splashPicture->visible_focus(0);
    s.closeButton = new Fl_Button(ox + 240, oy + 3, 15, 15);
    s.closeButton->image(closeIcon());
    s.closeButton->box(FL_NO_BOX);
    s.closeButton->visible_focus(0);
    s.closeButton->callback(onConfirmExit);
    s.projectButton = new Fl_Button(ox + 240 - 75, oy + 3, 50, 15, "投影");
    s.projectButton->visible_focus(0);
    s.projectButton->callback(onSwitchView);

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
    for (Fl_Group* tab : {imageTab, tiltTab, adjustTab})
        labelsReadOn(tab);
    panelTabs->tabs = {imageTab, tiltTab, adjustTab};
    panelTabs->middleClickAction = onMiddleClick;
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

void buildUserInterface(PlayerState& s, GlobeRenderer& renderer)
{
    panelState = &s;
    // The panel's layout is made for 12-pixel text.
    FL_NORMAL_SIZE = 12;
    Fl::set_labeltype(kCentredLabel, drawCentredLabel, measureCentredLabel);
    Fl::set_labeltype(kAdjustIconLabel, drawAdjustIconLabel, measureAdjustIconLabel);
    Fl::set_labeltype(kMenuTitleLabel, drawMenuTitleLabel, measureCentredLabel);
    Fl::event_dispatch(dispatchEvent);

    s.projectorWidth = kProjectorWidth;
    s.projectorHeight = kProjectorHeight;
    Fl_Window::default_icon(&programIcon());

    buildProjectorWindow(s, renderer);
    buildPanelWindow(s);
    s.panel = new FltkPanelValues(s);

    Fl::flush();
    s.projectorWindow->take_focus();
    Fl::wait(0.001);

    if (Fl::screen_count() > 1) {
        const int monitor = s.projectorMonitor;
        s.projectorWindow->fullscreen_screens(monitor, monitor, monitor, monitor);
        s.projectorWindow->fullscreen();
    } else {
        s.projectorWindow->position(0, 0);
    }

    Fl::add_timeout(0.0, finishSplash);

    for (MyValueSlider* slider : {s.rotationSliderX, s.rotationSliderY, s.rotationSliderZ})
        slider->value(0.0);
    setMode(s, true);
}

void loadStartUpSettings(PlayerState& s, const char* commandLinePath)
{
    const MediaOpener opener{
        [&s](const char* path) { openMedia(s, s.openFileButton, path); },
        [&s](const char* path) { openMedia(s, s.openFolderButton, path); },
    };
    loadSettings(s, settingsPath, !commandLinePath, opener);
    if (commandLinePath) {
        const PathStatus status = pathStatus(commandLinePath);
        if (status.kind != PathKind::Missing) {
            const bool folder = status.kind == PathKind::Directory;
            setMode(s, !folder);
            openMedia(s, folder ? s.openFolderButton : s.openFileButton, commandLinePath);
        }
    }
    startUpSettingsApplied = true;
    s.globeView->redraw();
}

void switchView(PlayerState& s, Fl_Widget* asking)
{
    if (asking == s.projectorWindow) {
        s.panelWindow->show();
        s.panelWindow->take_focus();
        s.panelWindow->redraw();
        pointerToTabs(s);
        s.panelTabs->redraw();
        s.panelWindow->redraw();
        s.projectorAdjustMode = 0;
        Fl::flush();
        return;
    }
    restartPlaybackFromSelection(s);
    for (Fl_Button* zone : s.edgeZones) {
        if (asking == zone) {
            pointerToTabs(s);
            s.panelTabs->redraw();
            s.panelWindow->redraw();
            return;
        }
    }
    s.projectorWindow->show();
    s.projectorWindow->take_focus();
    s.projectorWindow->redraw();
    const UvoGlWindow& view = *s.globeView;
    s.cursorTargetX = int(view.x_root() + 0.1 * view.w());
    s.cursorTargetY = view.y_root() + view.h() / 2;
    Fl::add_timeout(0.2f, warpPointer);
    Fl::flush();
}

void confirmExit(PlayerState& s)
{
    if (showMessage(s, "%s", 1, '?', kExitQuestion) != 1)
        return;
    saveSettings(s, settingsPath);
    stopJoystickThread(s.joystick);
    // The state record and the windows are left to the process end.
    std::exit(0);
}
