#pragma once

namespace vyr::testing {

// Drives the X server's real pointer through XTest, as a user's mouse would; each action is
// flushed and given a moment to arrive. A pressed button is released on destruction.
class FakeMouse {
  public:
    FakeMouse() = default;
    FakeMouse(const FakeMouse&) = delete;
    FakeMouse& operator=(const FakeMouse&) = delete;
    ~FakeMouse() { release(); }

    void moveTo(int x, int y);
    // Button 1 is the left one, 2 the middle one.
    void press(unsigned button = 1);
    void release();
    // A press and a release where the pointer is.
    void click(unsigned button = 1);

  private:
    unsigned pressed = 0; // the button held down, if any
};

} // namespace vyr::testing
