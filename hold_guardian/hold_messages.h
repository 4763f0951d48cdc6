#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hushgate::guardian {

// What the program tells its hold guardian, over one stream socket: records of
// NUL-terminated strings, each ended by an empty string. "hold" is followed by
// the names of the sources a push-to-talk hold opens; "end" says no hold is
// open. Source names are the server's data, so they travel as bytes, never as
// lines or words.
std::string holdMessage(const std::vector<std::string>& sources);
std::string endMessage();

// Reads the records as they arrive, in pieces of any size, and keeps what the
// latest complete one says is held open.
class HoldMessageReader {
 public:
  // False once the stream held something that is no record of ours: the
  // guardian then trusts nothing more and acts on the last hold it was sure of.
  bool feed(std::string_view bytes);
  const std::vector<std::string>& heldSources() const { return held_; }

 private:
  std::string partial_;
  std::vector<std::string> fields_;
  std::vector<std::string> held_;
  bool broken_ = false;
};

}  // namespace hushgate::guardian
