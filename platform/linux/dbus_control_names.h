#pragma once

// The program's names on the session bus, shared by the program and hushgatectl:
// the name it holds as its single instance, and the control interface under it.
namespace hushgate {

inline constexpr char kControlBusName[] = "io.hushgate.Hushgate";
inline constexpr char kControlObjectPath[] = "/io/hushgate/Hushgate";
inline constexpr char kControlInterface[] = "io.hushgate.Hushgate1";
inline constexpr char kNoSuchMicrophoneError[] = "io.hushgate.Hushgate1.Error.NoSuchMicrophone";

}  // namespace hushgate
