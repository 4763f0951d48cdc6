#pragma once

// The program's names on the session bus, shared by the program and hushgatectl:
// the name it holds as its single instance, and the control interface under it.
namespace hushgate {

inline constexpr char kControlBusName[] = "io.hushgate.Hushgate";
inline constexpr char kControlObjectPath[] = "/io/hushgate/Hushgate";
inline constexpr char kControlInterface[] = "io.hushgate.Hushgate1";
inline constexpr char kNoSuchMicrophoneError[] = "io.hushgate.Hushgate1.Error.NoSuchMicrophone";
inline constexpr char kScreenLockedError[] = "io.hushgate.Hushgate1.Error.ScreenLocked";
inline constexpr char kLevelsNotHeldError[] = "io.hushgate.Hushgate1.Error.LevelsNotHeld";
inline constexpr char kNoLevelError[] = "io.hushgate.Hushgate1.Error.NoLevel";
// The loudest level a client may ask to hold, in percent.
inline constexpr int kMaxHeldPercent = 150;
inline constexpr char kInvalidArgsError[] = "org.freedesktop.DBus.Error.InvalidArgs";
// The longest UID a request may carry, in bytes; no microphone's is near it.
inline constexpr int kMaxUidBytes = 4096;

}  // namespace hushgate
