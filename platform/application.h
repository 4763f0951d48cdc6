#pragma once

namespace hushgate {

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching() = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  // Runs the event loop; calls delegate.applicationDidFinishLaunching() once when
  // launching has finished. Returns the exit status when the loop ends.
  virtual int run(int argc, char** argv, ApplicationDelegate& delegate) = 0;
  // Ends the event loop; nothing queued after this call runs.
  virtual void terminate() = 0;
};

}  // namespace hushgate
