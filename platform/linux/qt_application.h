#pragma once

#include <functional>

#include "platform/application.h"

namespace hushgate {

// The Qt event loop of the process's QApplication, which must exist already.
class QtApplication : public Application {
 public:
  // `willTerminate` runs inside terminate(), before the loop is told to end, so
  // the owner can stop queued work and menu actions from running afterwards.
  explicit QtApplication(std::function<void()> willTerminate);

  // The arguments were handed to the QApplication when it was made.
  int run(int argc, char** argv, ApplicationDelegate& delegate) override;
  void terminate() override;

 private:
  std::function<void()> willTerminate_;
  bool terminated_ = false;
};

}  // namespace hushgate
