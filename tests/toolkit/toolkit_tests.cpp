/*
 * Google Test cases that drive the platform toolkit's forms, controls, timers, message queue and
 * application object, and check what reaches the native controls. Each test runs between SetUp,
 * which ensures the application, and TearDown, which destroys the application's forms. TestForm
 * holds one control of each kind and logs the messages its Dispatch receives; KeyForm is built
 * shown, with the focus on its first button, for the keyboard tests. The seams helpers press keys
 * and items, read shown texts and bounds, record message boxes and beeps and take over timers, and
 * ViewOf reads the memo's native control.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/toolkit/toolkit.h"
#include "tests/support/toolkit/application_environment.h"
#include "tests/support/toolkit/toolkit_testing.h"
#include "tests/toolkit/memo_view.h"

using namespace platform;
using test_support::MemoView;
using test_support::ViewOf;

namespace {

// A form with one of each control; it records the messages that reach its Dispatch.
struct TestForm : TForm {
    // The owner goes to the TForm base; the controls below are then built as members bound to this
    // form, the timer by pointer and the others by reference.
    explicit TestForm(TForm* owner = nullptr) : TForm(owner) {}
    TButton Button{*this};
    TRadioGroup Group{*this};
    TMemo Memo{*this};
    TTimer Timer{this};
    // Copies of each message in arrival order, taken before the base handles it, so a WM_CLOSE
    // that hides the form is still recorded.
    std::vector<TMessage> Received;
    void Dispatch(TMessage& message) override {
        Received.push_back(message);
        TForm::Dispatch(message);
    }
};

// Milliseconds on a steady clock since it was made or restarted.
class Stopwatch {
  public:
    // Counts whole milliseconds, since duration_cast truncates: 4.9 ms reads as 4.
    long long Elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    }
    void Restart() { start_ = Clock::now(); }

  private:
    using Clock = std::chrono::steady_clock;
    // Set at construction, so a new Stopwatch measures from its own creation without a Restart.
    Clock::time_point start_ = Clock::now();
};

class ToolkitTest : public ::testing::Test {
  protected:
    // Runs before each test body, so the forms a test builds find the application already there.
    void SetUp() override { seams::EnsureApplication(); }
    // Destroys what the application still holds, such as forms from CreateForm, so none outlives
    // its test.
    void TearDown() override { Application().DestroyForms(); }
    static void ProcessEvents() { seams::ProcessEvents(); }
};

TEST_F(ToolkitTest, RadioGroupKeepsItemIndexAndColumnsInRange) {
    TestForm form;
    for (const char* item : {"COM1", "COM2", "COM3"}) {
        form.Group.Items.Add(item);
    }
    // Any negative index gives -1, no selection, and any index past the end clamps to 2, the last
    // of the three items.
    const struct {
        int Set, Expected;
    } indexCases[] = {{-5, -1}, {-1, -1}, {0, 0}, {2, 2}, {3, 2}, {100, 2}};
    for (const auto& c : indexCases) {
        form.Group.SetItemIndex(c.Set);
        EXPECT_EQ(form.Group.ItemIndex(), c.Expected) << "set " << c.Set;
        // The native buttons must agree: only the expected one checked, and none at all for -1.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(seams::ItemChecked(form.Group, i), i == c.Expected) << "set " << c.Set;
        }
    }
    // Columns clamp to 1..16: -3 and 0 give 1, 17 gives 16.
    const struct {
        int Set, Expected;
    } columnCases[] = {{-3, 1}, {0, 1}, {1, 1}, {16, 16}, {17, 16}};
    for (const auto& c : columnCases) {
        form.Group.SetColumns(c.Set);
        EXPECT_EQ(form.Group.Columns(), c.Expected) << "set " << c.Set;
    }

    EXPECT_EQ(form.Group.Items.Strings(2), "COM3");
    // Outside 0..2 Strings raises EStringListError rather than returning a value.
    EXPECT_THROW(form.Group.Items.Strings(-1), EStringListError);
    EXPECT_THROW(form.Group.Items.Strings(3), EStringListError);
    form.Group.Items.Clear();
    // With no items even 0 is past the end, so the index clamps to -1.
    form.Group.SetItemIndex(0);
    EXPECT_EQ(form.Group.ItemIndex(), -1);
}

TEST_F(ToolkitTest, RadioGroupPlacesItemsColumnAfterColumnSharingItsArea) {
    // Rows is the count over the columns rounded up: 11 items in 2 columns need 6 rows, 25 in 3
    // need 9, 2 in 2 need 1.
    const struct {
        int Count, Columns, Rows, Width, Height;
    } cases[] = {
        {11, 2, 6, 300, 156}, {25, 3, 9, 450, 156}, {2, 1, 2, 150, 52}, {2, 2, 1, 201, 137}};
    for (const auto& c : cases) {
        TestForm form;
        form.Group.SetBounds(3, 0, c.Width, c.Height);
        for (int i = 0; i < c.Count; ++i) {
            form.Group.Items.Add("COM" + std::to_string(i + 1));
        }
        form.Group.SetColumns(c.Columns);
        const seams::Rect first = seams::ItemBounds(form.Group, 0);
        // Item Rows opens the second column, so its left less the first item's gives one column
        // step; a single column has no step.
        const int columnStep =
            c.Columns > 1 ? seams::ItemBounds(form.Group, c.Rows).Left - first.Left : 0;
        // Items 0 and 1 stand one above the other in the first column, giving the row step.
        const int rowStep = c.Rows > 1 ? seams::ItemBounds(form.Group, 1).Top - first.Top : 0;
        for (int i = 0; i < c.Count; ++i) {
            const seams::Rect r = seams::ItemBounds(form.Group, i);
            // A column fills top to bottom before the next starts: with 6 rows, item 7 is in
            // column 7 / 6 = 1, row 7 % 6 = 1.
            EXPECT_EQ(r.Left, first.Left + (i / c.Rows) * columnStep) << c.Count << " item " << i;
            EXPECT_EQ(r.Top, first.Top + (i % c.Rows) * rowStep) << c.Count << " item " << i;
            EXPECT_EQ(r.Width, first.Width) << c.Count << " item " << i;
            EXPECT_EQ(r.Height, first.Height) << c.Count << " item " << i;
            // Left + Width - 1 is a button's last pixel, which must lie within the group's width,
            // and likewise for the height.
            EXPECT_LE(r.Left + r.Width - 1, c.Width) << c.Count << " item " << i;
            EXPECT_LE(r.Top + r.Height - 1, c.Height) << c.Count << " item " << i;
        }
        // The columns and rows share the group evenly: the buttons are as wide as a column step
        // and as high as a row step, and fill the group but for its small margins.
        if (c.Columns > 1) {
            EXPECT_EQ(first.Width, columnStep) << c.Count;
        }
        if (c.Rows > 1) {
            EXPECT_EQ(first.Height, rowStep) << c.Count;
        }
        // For 300 pixels and 2 columns the buttons must cover more than 300 - 12 - 2 = 286 pixels
        // across.
        EXPECT_GT(first.Width * c.Columns, c.Width - 12 - c.Columns) << c.Count;
        // Rows only need to cover more than half the group's height: over 78 of 156.
        EXPECT_GT(first.Height * c.Rows, c.Height / 2) << c.Count;
    }
}

TEST_F(ToolkitTest, RadioGroupOnClickOnlyForTheUsersNewSelection) {
    TestForm form;
    form.Group.SetBounds(8, 8, 200, 60);  // a button the mouse can click has an area
    form.Group.Items.Add("Français");
    form.Group.Items.Add("English");
    int clicks = 0;
    form.Group.OnClick = [&](TObject*) { ++clicks; };

    // Setting the index from code raises no OnClick; only a user's click does.
    form.Group.SetItemIndex(0);
    EXPECT_EQ(clicks, 0);
    // Clicking another item selects it and raises OnClick once.
    seams::ClickItem(form.Group, 1);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form.Group.ItemIndex(), 1);
    seams::ClickItem(form.Group, 1);  // the selected one again: stays selected
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(seams::ItemChecked(form.Group, 1));
    EXPECT_FALSE(seams::ItemChecked(form.Group, 0));
}

TEST_F(ToolkitTest, PostedMessagesArriveLaterThroughDispatch) {
    TestForm form;
    TestForm other;
    form.Show();
    // PostMessage only queues: it returns true at once, and Dispatch sees nothing until events are
    // processed.
    EXPECT_TRUE(PostMessage(form.Handle(), WM_USER + 1, 7, -9));
    EXPECT_TRUE(form.Received.empty());
    ProcessEvents();
    ASSERT_EQ(form.Received.size(), 1u);
    EXPECT_EQ(form.Received[0].Msg, WM_USER + 1);
    // Both parameters arrive unchanged, the negative LParam included.
    EXPECT_EQ(form.Received[0].WParam, 7u);
    EXPECT_EQ(form.Received[0].LParam, -9);
    EXPECT_TRUE(form.Visible());

    EXPECT_TRUE(PostMessage(form.Handle(), WM_CLOSE, 0, 0));
    // The posted WM_CLOSE hides the form only when it is processed.
    EXPECT_TRUE(form.Visible());
    ProcessEvents();
    EXPECT_FALSE(form.Visible());
    // Each message reaches only the form whose handle it names.
    EXPECT_TRUE(other.Received.empty());
}

TEST_F(ToolkitTest, MessageToADestroyedFormIsDropped) {
    TestForm survivor;
    auto doomed = std::make_unique<TestForm>();
    const HWND handle = doomed->Handle();
    EXPECT_TRUE(PostMessage(handle, WM_USER + 3, 0, 0));
    // The form dies with its message still in the queue; processing afterwards must deliver it to
    // no other form.
    doomed.reset();
    ProcessEvents();
    // The handle is dead now, so PostMessage returns false.
    EXPECT_FALSE(PostMessage(handle, WM_USER + 3, 0, 0));
    ProcessEvents();
    EXPECT_TRUE(survivor.Received.empty());
}

TEST_F(ToolkitTest, ErrorInAClickHandlerIsShownWithTheFullStopRuleAndTheProgramGoesOn) {
    // A full stop is added unless the text already ends in '.' or '!', and an empty message stays
    // empty.
    const struct {
        const char* Message;
        const char* Shown;
    } cases[] = {{"abc", "abc."},
                 {"abc.", "abc."},
                 {"", ""},
                 {"x!", "x!"},
                 {"Fichier cr\xC3\xA9\xC3\xA9", "Fichier cr\xC3\xA9\xC3\xA9."}};
    for (const auto& c : cases) {
        seams::MessageBoxRecorder boxes;
        TestForm form;
        int after = 0;
        // The exception escapes the handler; the handler is then swapped, and the next click must
        // still run it.
        form.Button.OnClick = [&](TObject*) { throw Exception(c.Message); };
        form.Button.Click();
        form.Button.OnClick = [&](TObject*) { ++after; };
        form.Button.Click();
        // One box only: the second click raised nothing.
        ASSERT_EQ(boxes.Boxes.size(), 1u) << c.Message;
        EXPECT_EQ(boxes.Boxes[0].Caption, "LectureInfoTalvino");
        EXPECT_EQ(boxes.Boxes[0].Text, c.Shown);
        // The box is a stop box with the single OK button.
        EXPECT_EQ(boxes.Boxes[0].Icon, TMessageIcon::Stop);
        EXPECT_EQ(boxes.Boxes[0].Buttons, std::vector<std::string>{"OK"});
        EXPECT_EQ(after, 1);
    }
}

TEST_F(ToolkitTest, ErrorsFromEveryKindOfHandlerAreShown) {
    // Under ManualTimers no timer fires by itself, only through Tick, so the timer raiser raises
    // exactly once.
    seams::ManualTimers manual;
    const std::function<void(TestForm&)> raisers[] = {
        [](TestForm& f) {
            f.Button.OnClick = [](TObject*) { throw std::runtime_error("click"); };
            f.Button.Click();
        },
        [](TestForm& f) {
            f.Timer.OnTimer = [](TObject*) { throw std::runtime_error("tick"); };
            f.Timer.Tick();
        },
        [](TestForm& f) {
            f.OnShow = [](TObject*) { throw std::runtime_error("show"); };
            f.Show();
        },
        [](TestForm& f) {
            f.Group.SetBounds(8, 8, 200, 60);
            f.Group.Items.Add("a");
            f.Group.Items.Add("b");
            f.Group.OnClick = [](TObject*) { throw std::runtime_error("group"); };
            seams::ClickItem(f.Group, 1);
        },
    };
    const char* expected[] = {"click.", "tick.", "show.", "group."};
    // Each raiser gets a fresh recorder and form, so each case must show exactly one box, its text
    // with the full stop added.
    for (std::size_t i = 0; i < std::size(raisers); ++i) {
        seams::MessageBoxRecorder boxes;
        TestForm form;
        raisers[i](form);
        ASSERT_EQ(boxes.Boxes.size(), 1u) << expected[i];
        EXPECT_EQ(boxes.Boxes[0].Text, expected[i]);
    }
    // A posted message whose handler raises.
    struct Raising : TForm {
        void Dispatch(TMessage&) override { throw Exception("dispatch"); }
    } raising;
    seams::MessageBoxRecorder boxes;
    // The raising Dispatch runs only inside ProcessEvents, and its exception is shown like a
    // handler's.
    PostMessage(raising.Handle(), WM_USER, 0, 0);
    ProcessEvents();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "dispatch.");
}

TEST_F(ToolkitTest, ShowModalEndsWithTheResultOfWhatClosedIt) {
    // Every way of closing gives mrCancel; the OK button, whose ModalResult is mrOk, and Enter,
    // which presses the default button, give mrOk.
    const struct {
        const char* Name;
        std::function<void(TestForm&)> Act;
        TModalResult Expected;
    } cases[] = {
        {"Close", [](TestForm& f) { f.Close(); }, mrCancel},
        {"close box", [](TestForm& f) { seams::PressCloseBox(f); }, mrCancel},
        {"posted WM_CLOSE", [](TestForm& f) { PostMessage(f.Handle(), WM_CLOSE, 0, 0); }, mrCancel},
        {"OK button", [](TestForm& f) { f.Button.Click(); }, mrOk},
        {"Enter", [](TestForm& f) { seams::PressEnter(f); }, mrOk},
    };
    for (const auto& c : cases) {
        TestForm form;
        form.Button.SetModalResult(mrOk);
        form.Button.SetDefault(true);
        int shows = 0;
        form.OnShow = [&](TObject*) { ++shows; };
        bool shownInLoop = false;
        // The callback gets the form once its modal loop runs, so the action happens inside the
        // loop and can see the form shown.
        seams::ModalAction action([&](TForm& f) {
            shownInLoop = f.Visible();
            c.Act(form);
        });
        EXPECT_EQ(form.ShowModal(), c.Expected) << c.Name;
        EXPECT_TRUE(shownInLoop) << c.Name;
        EXPECT_FALSE(form.Visible()) << c.Name;
        // OnShow ran once for the one ShowModal.
        EXPECT_EQ(shows, 1) << c.Name;
    }
}

TEST_F(ToolkitTest, TimersTickInsideTheModalLoopAndStopFromTheirHandler) {
    // Real time: a 5 ms timer must tick three times; the generous bound only guards a hang.
    constexpr int kTickMs = 5;
    constexpr int kGiveUpMs = 10000;
    constexpr TModalResult kGaveUp = 99;  // the guard ended the loop
    TestForm form;
    int ticks = 0;
    form.Timer.SetInterval(kTickMs);
    form.Timer.OnTimer = [&](TObject*) {
        if (++ticks == 3) {
            form.Close();
        }
    };
    // A 10 s guard: if the ticks never close the form, it ends the loop with 99 and the
    // expectation below fails rather than the test waiting forever.
    TTimer guard;
    guard.SetInterval(kGiveUpMs);
    guard.OnTimer = [&](TObject*) { form.SetModalResult(kGaveUp); };
    // The third tick's Close ends the loop with mrCancel.
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(ticks, 3);

    // A handler that disables its timer gets no further tick.
    form.Timer.OnTimer = [&](TObject*) {
        ++ticks;
        form.Timer.SetEnabled(false);
    };
    ticks = 0;
    Stopwatch clock;
    // About 100 ms of processing, time for some 20 ticks; the handler disables the timer at the
    // first, so only one comes.
    while (clock.Elapsed() < 20 * kTickMs) {
        ProcessEvents();
    }
    EXPECT_EQ(ticks, 1);
    // Tick returns false for a disabled timer.
    EXPECT_FALSE(form.Timer.Tick());

    // From here the clock fires no timer: 50 ms of processing bring no tick, and Tick fires one by
    // hand.
    seams::ManualTimers manual;
    form.Timer.SetEnabled(true);
    ticks = 0;
    clock.Restart();
    while (clock.Elapsed() < 10 * kTickMs) {
        ProcessEvents();
    }
    EXPECT_EQ(ticks, 0);
    EXPECT_TRUE(form.Timer.Tick());
    EXPECT_EQ(ticks, 1);
}

TEST_F(ToolkitTest, TheNextTickComesAWholeIntervalAfterABlockingHandlerReturned) {
    // Real time: the first handler blocks three intervals. The next tick must still wait a
    // whole interval after it returned, not fire at once for the time missed meanwhile. A slow
    // machine only lengthens the gap, so the lower bound cannot fail by accident.
    constexpr int kTickMs = 40;
    constexpr int kBlockMs = 3 * kTickMs;
    constexpr int kSlackMs = 5;  // the system timer may fire this early
    TestForm form;
    const Stopwatch clock;
    long long firstReturned = 0;
    long long secondStarted = 0;
    form.Timer.SetInterval(kTickMs);
    form.Timer.OnTimer = [&](TObject*) {
        // firstReturned stays 0 until the first call ends, which tells the first call from the
        // second.
        if (firstReturned == 0) {
            const long long start = clock.Elapsed();
            // Busy-waits 120 ms, keeping the loop blocked for three intervals.
            while (clock.Elapsed() - start < kBlockMs) {
            }
            firstReturned = clock.Elapsed();
        } else {
            secondStarted = clock.Elapsed();
            form.Close();
        }
    };
    EXPECT_EQ(form.ShowModal(), mrCancel);
    ASSERT_GT(secondStarted, 0);
    // The gap must be at least 40 - 5 = 35 ms.
    EXPECT_GE(secondStarted - firstReturned, kTickMs - kSlackMs);
}

TEST_F(ToolkitTest, ATickNeverReentersItsRunningHandler) {
    // Real time: the handler's modal loop runs 100 ms while the 5 ms timer is due many times;
    // neither those ticks nor one fired by hand may enter the running handler.
    constexpr int kTickMs = 5;
    constexpr int kInnerLoopMs = 100;
    TestForm form;
    TestForm inner;
    int ticks = 0;
    int entered = 0;
    int deepest = 0;
    // Starts true so that the check fails unless the hand-fired Tick below ran and returned false.
    bool reentered = true;
    form.Timer.SetInterval(kTickMs);
    form.Timer.OnTimer = [&](TObject*) {
        ++ticks;
        deepest = std::max(deepest, ++entered);
        if (ticks == 1) {
            // A Tick fired by hand inside the running handler must be refused and return false.
            reentered = form.Timer.Tick();
            // Its loop processes events for 100 ms while this timer is due, and none of those
            // ticks may enter.
            inner.ShowModal();
        } else {
            form.Close();
        }
        --entered;
    };
    std::optional<seams::LoopTimer> closer;
    seams::ModalAction action([&](TForm& shown) {
        if (&shown == &inner) {
            // Once the inner form's loop runs, a one-shot LoopTimer closes it after 100 ms.
            closer.emplace(kInnerLoopMs, seams::LoopTimer::Once, [&] { inner.Close(); });
        }
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_FALSE(reentered);
    // deepest 1 means no call ran inside another; ticks 2 means the next tick after the inner loop
    // closed the form.
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(ticks, 2);
}

TEST_F(ToolkitTest, TextsAreShownExactly) {
    for (const char* text : {"E\xC2\xB2PROM", " ",
                             "Fran\xC3\xA7"
                             "ais",
                             "&Quitter"}) {
        // Each text must reach the native form, button, group and item and come back unchanged, a
        // lone space and an ampersand included.
        TestForm form;
        form.SetCaption(text);
        form.Button.SetCaption(text);
        form.Group.SetCaption(text);
        form.Group.Items.Add(text);
        EXPECT_EQ(seams::ShownCaption(form), text);
        EXPECT_EQ(seams::ShownText(form.Button), text);
        EXPECT_EQ(seams::ShownText(form.Group), text);
        EXPECT_EQ(seams::ShownItemText(form.Group, 0), text);
        EXPECT_EQ(form.Caption(), text);
        EXPECT_EQ(form.Button.Caption(), text);
    }
}

TEST_F(ToolkitTest, AutoSizeFitsTheControlsInsideTheBorder) {
    TestForm form;
    form.Timer.SetEnabled(false);
    // With the memo hidden, only the button and the group are measured.
    form.Memo.SetVisible(false);
    form.Button.SetBounds(0, 24, 97, 25);
    form.Group.SetBounds(3, 0, 89, 17);
    form.SetBorderWidth(10);
    form.SetAutoSize(true);
    // The controls reach x 97 (button 0 + 97) and y 49 (button 24 + 25); the group, ending at 92
    // and 17, lies inside.
    EXPECT_EQ(form.ClientWidth(), 97);
    EXPECT_EQ(form.ClientHeight(), 49);
    // The window adds the 10 pixel border on both sides: 97 + 20 = 117 and 49 + 20 = 69.
    EXPECT_EQ(seams::WindowBounds(form).Width, 117);
    EXPECT_EQ(seams::WindowBounds(form).Height, 69);
    // The outer size adds the window system's frame, none on Qt's offscreen platform.
    const int frameWidth = form.Width() - 117;
    EXPECT_GE(frameWidth, 0);
    // Controls are placed inside the border: the button set at 0,24 is shown at 10,34.
    EXPECT_EQ(seams::ShownBounds(form.Button), (seams::Rect{10, 34, 97, 25}));

    form.Group.SetBounds(3, 0, 300, 156);
    form.Button.SetTop(166);
    // The group now ends at 3 + 300 = 303 and the button at 166 + 25 = 191.
    EXPECT_EQ(form.ClientWidth(), 303);
    EXPECT_EQ(form.ClientHeight(), 191);
    form.Memo.SetBounds(0, 0, 500, 500);
    EXPECT_EQ(form.ClientWidth(), 303);  // hidden controls do not count
    form.Memo.SetVisible(true);
    // Shown, the 500 by 500 memo widens and heightens the client to 500, and the window to 520.
    EXPECT_EQ(form.ClientWidth(), 500);
    EXPECT_EQ(seams::WindowBounds(form).Width, 520);
    EXPECT_EQ(seams::WindowBounds(form).Height, 520);
    // The frame measured earlier is unchanged as the form grows.
    EXPECT_EQ(form.Width(), 520 + frameWidth);
}

TEST_F(ToolkitTest, TextWidthGrowsWithTheTextAndCountsTheAmpersand) {
    TestForm form;
    EXPECT_EQ(form.TextWidth(""), 0);
    EXPECT_GT(form.TextWidth("i"), 0);
    EXPECT_GT(form.TextWidth("Quitter"), form.TextWidth("Quitte"));
    // The ampersand is measured as a character of its own, so it adds width.
    EXPECT_GT(form.TextWidth("&Quitter"), form.TextWidth("Quitter"));
    EXPECT_GT(form.TextWidth(" "), 0);
}

TEST_F(ToolkitTest, MessageDlgIsAnErrorBoxInFrenchWithOneOkButton) {
    seams::MessageBoxRecorder boxes;
    // The text is shown as given, leading space kept, and the call returns mrOk.
    EXPECT_EQ(MessageDlg(" Pas de port serie", mtError, mbOK, 0), mrOk);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Caption, "Erreur");
    EXPECT_EQ(boxes.Boxes[0].Text, " Pas de port serie");
    EXPECT_EQ(boxes.Boxes[0].Icon, TMessageIcon::Stop);
    EXPECT_EQ(boxes.Boxes[0].Buttons, std::vector<std::string>{"OK"});

    seams::BeepRecorder beeps;
    // Beeps are recorded with their arguments in call order.
    MessageBeep(MB_ICONHAND);
    MessageBeep(MB_OK);
    EXPECT_EQ(beeps.Beeps, (std::vector<unsigned>{MB_ICONHAND, MB_OK}));
}

TEST_F(ToolkitTest, MemoKeepsItsLinesExactlyAndShowsTheLast) {
    TestForm form;
    form.Memo.SetBounds(8, 8, 297, 60);
    form.Show();
    for (int i = 0; i < 30; ++i) {
        // The first line is a lone space, which must survive as a line of its own.
        form.Memo.Lines.Add(i == 0 ? " " : "E\xC2\xB2PROM " + std::to_string(i));
    }
    EXPECT_EQ(form.Memo.Lines.Count(), 30);
    EXPECT_EQ(form.Memo.Lines[0], " ");
    EXPECT_EQ(form.Memo.Lines[29], "E\xC2\xB2PROM 29");
    // Index 30 is one past the last of the 30 lines.
    EXPECT_THROW(form.Memo.Lines[30], EStringListError);
    // What the memo shows, and where its scroll bar stands: the native control itself.
    const MemoView shown = ViewOf(form.Memo);
    EXPECT_EQ(shown.Lines.size(), 30u);
    EXPECT_EQ(shown.Lines.back(), "E²PROM 29");
    EXPECT_TRUE(shown.Scrollable);
    // Adding lines leaves the memo scrolled to its end, with the last line in view.
    EXPECT_TRUE(shown.AtBottom);
    form.Memo.Clear();
    EXPECT_EQ(form.Memo.Lines.Count(), 0);
    // A cleared memo shows one empty line, not none.
    EXPECT_EQ(ViewOf(form.Memo).Lines, std::vector<std::string>{""});
}

// A form for the keyboard: two buttons with accelerators round a memo and a radio group, the
// last button the default one. Shown, with the focus on its first button.
struct KeyForm : TForm {
    TButton First{*this};
    TMemo Memo{*this};
    TRadioGroup Group{*this};
    TButton Last{*this};
    std::vector<std::string> Pressed;  // the buttons' captions, in the order they were pressed
    int Selections = 0;                // the group's OnClick

    // The tab order the tests expect, First, Memo, Group, Last, is the members' declaration order,
    // not their places on the form.
    KeyForm() {
        SetClientWidth(300);
        SetClientHeight(120);
        First.SetBounds(8, 8, 75, 25);
        First.SetCaption("&First");
        Memo.SetBounds(8, 40, 120, 60);
        Group.SetBounds(140, 8, 150, 80);
        for (const char* item : {"a", "b", "c"}) {
            Group.Items.Add(item);
        }
        // Item 1 is selected so the keys have a selection to move from; the Enter and Space test
        // checks it stays 1.
        Group.SetItemIndex(1);
        Last.SetBounds(216, 90, 75, 25);
        Last.SetCaption("&Last");
        Last.SetDefault(true);
        for (TButton* button : {&First, &Last}) {
            // Each button logs its own caption, ampersand included, so expectations read "&First"
            // and "&Last".
            button->OnClick = [this, button](TObject*) { Pressed.push_back(button->Caption()); };
        }
        Group.OnClick = [this](TObject*) { ++Selections; };
        Show();
        seams::ProcessEvents();
        First.SetFocus();
    }

    // The control with the focus, by name.
    std::string Focus() const {
        // Checked in tab order; "none" when none of the four holds the focus.
        const std::pair<const TControl*, const char*> controls[] = {
            {&First, "First"}, {&Memo, "Memo"}, {&Group, "Group"}, {&Last, "Last"}};
        for (const auto& [control, name] : controls) {
            if (control->Focused()) {
                return name;
            }
        }
        return "none";
    }
};

TEST_F(ToolkitTest, TabAndShiftTabGoRoundTheEnabledControlsInTheirOrder) {
    KeyForm form;
    ASSERT_EQ(form.Focus(), "First");
    const struct {
        bool Shift;
        const char* Focus;
    } steps[] = {{false, "Memo"}, {false, "Group"}, {false, "Last"}, {false, "First"},
                 {true, "Last"},  {true, "Group"},  {true, "Memo"},  {true, "First"}};
    for (const auto& step : steps) {
        // From First, Tab goes forward and Shift+Tab back, each wrapping at the ends.
        seams::PressKey(form, seams::Key::Tab, step.Shift);
        EXPECT_EQ(form.Focus(), step.Focus)
            << (step.Shift ? "Shift+Tab to " : "Tab to ") << step.Focus;
    }
    // A disabled or a hidden control is no stop.
    form.Memo.SetEnabled(false);
    form.Group.SetVisible(false);
    // From First, Tab skips the disabled memo and the hidden group straight to Last.
    seams::PressKey(form, seams::Key::Tab);
    EXPECT_EQ(form.Focus(), "Last");
    seams::PressKey(form, seams::Key::Tab, true);
    EXPECT_EQ(form.Focus(), "First");
    // Neither direction pressed a button.
    EXPECT_TRUE(form.Pressed.empty());
    EXPECT_EQ(form.Selections, 0) << "tabbing through a radio group selects nothing";
}

TEST_F(ToolkitTest, ArrowKeysMoveTheSelectionRoundTheRadioGroup) {
    KeyForm form;
    form.Group.SetFocus();
    // Down from 1 gives 2, Right wraps 2 to 0, Up wraps 0 to 2 and Left gives 1: every arrow moves
    // by one and wraps at the ends.
    const struct {
        seams::Key Key;
        int Selected;
    } steps[] = {
        {seams::Key::Down, 2}, {seams::Key::Right, 0}, {seams::Key::Up, 2}, {seams::Key::Left, 1}};
    int selections = 0;
    for (const auto& step : steps) {
        seams::PressKey(form, step.Key);
        EXPECT_EQ(form.Group.ItemIndex(), step.Selected);
        EXPECT_TRUE(seams::ItemChecked(form.Group, step.Selected));
        EXPECT_EQ(form.Selections, ++selections) << "the user's selection raises OnClick";
        EXPECT_EQ(form.Focus(), "Group");
    }
}

TEST_F(ToolkitTest, EnterAndSpacePressTheFocusedButtonEnterElseTheDefaultOne) {
    // Space presses only a focused button; Enter presses the focused button, else the default
    // Last; Space on the memo presses nothing.
    const struct {
        const char* Focus;
        seams::Key Key;
        std::vector<std::string> Pressed;
    } cases[] = {
        {"First", seams::Key::Space, {"&First"}}, {"First", seams::Key::Enter, {"&First"}},
        {"Last", seams::Key::Space, {"&Last"}},   {"Memo", seams::Key::Enter, {"&Last"}},
        {"Group", seams::Key::Enter, {"&Last"}},  {"Memo", seams::Key::Space, {}},
    };
    for (const auto& c : cases) {
        KeyForm form;
        const std::pair<const char*, TControl*> controls[] = {{"First", &form.First},
                                                              {"Memo", &form.Memo},
                                                              {"Group", &form.Group},
                                                              {"Last", &form.Last}};
        for (const auto& [name, control] : controls) {
            if (std::string(name) == c.Focus) {
                control->SetFocus();
            }
        }
        ASSERT_EQ(form.Focus(), c.Focus);
        seams::PressKey(form, c.Key);
        EXPECT_EQ(form.Pressed, c.Pressed) << c.Focus;
        // No key changed the group's selection, Enter with the group focused included.
        EXPECT_EQ(form.Group.ItemIndex(), 1) << c.Focus;
    }
}

TEST_F(ToolkitTest, AltWithAMarkedLetterPressesItsButton) {
    KeyForm form;
    form.Group.SetFocus();
    // Lower-case letters press the buttons whose captions mark them in capitals, while the group
    // holds the focus.
    seams::PressAlt(form, 'l');
    seams::PressAlt(form, 'f');
    seams::PressAlt(form, 'x');  // no button marks it
    EXPECT_EQ(form.Pressed, (std::vector<std::string>{"&Last", "&First"}));
    form.First.SetEnabled(false);
    seams::PressAlt(form, 'f');
    EXPECT_EQ(form.Pressed.size(), 2u) << "a disabled button is not pressed";
}

TEST_F(ToolkitTest, AControlDisabledWithTheFocusHandsItToTheNextEnabledOne) {
    KeyForm form;
    form.Memo.SetEnabled(false);
    // First held the focus; with the memo disabled too, the next enabled control is the group.
    form.First.SetEnabled(false);
    EXPECT_EQ(form.Focus(), "Group");
    // From the group the focus moves on to Last, the only one still enabled.
    form.Group.SetEnabled(false);
    EXPECT_EQ(form.Focus(), "Last");
    seams::PressKey(form, seams::Key::Space);
    EXPECT_EQ(form.Pressed, std::vector<std::string>{"&Last"}) << "the keyboard still acts";
    // A disabled control does not take the focus; enabled again, it does.
    form.First.SetFocus();
    EXPECT_EQ(form.Focus(), "Last");
    form.First.SetEnabled(true);
    form.First.SetFocus();
    EXPECT_EQ(form.Focus(), "First");
}

TEST_F(ToolkitTest, RunShowsTheMainFormUntilItClosesAndTheFormsDieWithTheApplication) {
    TestForm* main = nullptr;
    TestForm* second = nullptr;
    // CreateForm makes the form and fills the pointer; the first one made becomes MainForm.
    Application().CreateForm(main);
    Application().CreateForm(second);
    EXPECT_EQ(Application().MainForm(), main);
    bool visibleInLoop = false;
    // OnShow posts WM_USER, the first of the two messages main must receive.
    main->OnShow = [&](TObject*) { PostMessage(main->Handle(), WM_USER, 0, 0); };
    // A timer fires once the queue is empty: after the message posted by OnShow.
    main->Button.OnClick = [&](TObject*) {
        visibleInLoop = main->Visible();
        PostMessage(main->Handle(), WM_CLOSE, 0, 0);
    };
    // Interval 0 and once: one click from the running loop, which posts WM_CLOSE.
    const seams::LoopTimer click(0, seams::LoopTimer::Once, [&] { main->Button.Click(); });
    // Run returns once the main form is closed.
    Application().Run();
    EXPECT_TRUE(visibleInLoop);
    EXPECT_FALSE(main->Visible());
    EXPECT_FALSE(second->Visible());
    // The WM_USER from OnShow, then the WM_CLOSE from the click.
    ASSERT_EQ(main->Received.size(), 2u);
    EXPECT_EQ(main->Received[1].Msg, WM_CLOSE);

    std::vector<TForm*> destroyed;
    main->OnDestroy = [&](TObject* sender) { destroyed.push_back(static_cast<TForm*>(sender)); };
    second->OnDestroy = main->OnDestroy;
    Application().DestroyForms();
    // DestroyForms destroys in reverse order of creation and clears MainForm.
    EXPECT_EQ(destroyed, (std::vector<TForm*>{second, main}));
    EXPECT_EQ(Application().MainForm(), nullptr);
}

}  // namespace
