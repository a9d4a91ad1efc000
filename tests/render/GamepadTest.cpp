// Keys and gamepads as a second input, through the window's own event loop: keys are held
// until released, a pad plugged in while the game runs is picked up, its left stick and
// buttons reach Input, and unplugging it lets go. The pad is SDL's virtual one, driven the
// way a real pad's driver would be; key events are put on SDL's queue as the system would.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/core/Input.h"
#include "platform/core/Log.h"
#include "platform/render/Window.h"

namespace tq {
namespace {

class Gamepad : public ::testing::Test {
protected:
    void SetUp() override {
        // A hidden window never has the focus, and SDL keeps a pad's input from programs
        // without it.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        WindowOptions o;
        o.visible = false;
        auto w = Window::open(o, log);
        if (!w) GTEST_SKIP() << "no offscreen window here: " << w.error().describe();
        window = std::move(w).value();
        window->setInput(&input);
    }
    void TearDown() override {
        if (joystick) SDL_JoystickClose(joystick);
        if (device >= 0) SDL_JoystickDetachVirtual(device);
    }
    // One frame's input: what the window reads at a frame's start.
    void frame() {
        input.beginFrame();
        window->pollEvents();
    }
    // Plugs a pad in; false when this SDL cannot make one.
    bool plugIn() {
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        if (device < 0) return false;
        joystick = SDL_JoystickOpen(device);
        return joystick != nullptr;
    }
    void unplug() {
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        SDL_JoystickDetachVirtual(device);
        device = -1;
    }

    Log log{false};
    Input input;
    std::unique_ptr<Window> window;
    int device = -1;
    SDL_Joystick* joystick = nullptr;
};

TEST_F(Gamepad, APadPluggedInWhileRunningSteersAndPressesAndUnpluggingLetsGo) {
    frame();
    EXPECT_EQ(input.gamepadCount(), 0);
    if (!plugIn()) GTEST_SKIP() << "no virtual gamepad in this SDL: " << SDL_GetError();
    frame();
    ASSERT_EQ(input.gamepadCount(), 1) << "the pad plugged in was not picked up";

    // Stick right and pushed up (SDL's y points down); then A.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    frame();
    EXPECT_NEAR(input.leftStick().x, 1.0f, 0.01f);
    EXPECT_NEAR(input.leftStick().y, 1.0f, 0.01f);
    EXPECT_NEAR(input.steer().length(), 1.0f, 0.01f) << "steering is at most full deflection";
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    frame();
    EXPECT_TRUE(input.buttonDown("a"));
    frame();
    EXPECT_FALSE(input.buttonDown("a")) << "a press is one frame's";

    // A stick resting near the middle reads as still.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 3000);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -2000);
    frame();
    EXPECT_EQ(input.leftStick().x, 0.0f);
    EXPECT_EQ(input.leftStick().y, 0.0f);

    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    frame();
    ASSERT_LT(input.leftStick().x, -0.9f);
    unplug();
    frame();
    EXPECT_EQ(input.gamepadCount(), 0);
    EXPECT_EQ(input.leftStick().x, 0.0f) << "an unplugged pad still steers";

    // And in again.
    ASSERT_TRUE(plugIn());
    frame();
    EXPECT_EQ(input.gamepadCount(), 1);
}

TEST_F(Gamepad, KeysFromTheWindowAreHeldUntilReleasedAndSteer) {
    auto key = [](Uint32 type, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        SDL_PushEvent(&e);
    };
    key(SDL_KEYDOWN, SDLK_UP);
    key(SDL_KEYDOWN, SDLK_a);
    frame();
    EXPECT_TRUE(input.keyDown("up"));
    EXPECT_TRUE(input.keyHeld("up"));
    EXPECT_EQ(input.steer().x < 0 && input.steer().y > 0, true) << "up and a: forward and to the left";
    frame();
    EXPECT_FALSE(input.keyDown("up")) << "down only in the frame it went down";
    EXPECT_TRUE(input.keyHeld("up"));
    key(SDL_KEYUP, SDLK_UP);
    frame();
    EXPECT_FALSE(input.keyHeld("up"));
    EXPECT_TRUE(input.keyHeld("a"));
    EXPECT_EQ(input.steer().y, 0.0f);
    // A key let go while the window had lost the focus is not held on.
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&lost);
    frame();
    EXPECT_FALSE(input.keyHeld("a"));
    EXPECT_EQ(input.steer().length(), 0.0f);
}

}  // namespace
}  // namespace tq
