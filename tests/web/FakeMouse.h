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
    void press();
    void release();

  private:
    bool pressed = false;
};

} // namespace vyr::testing
