#pragma once

#include <string>

namespace hushgate::build {

// Fixed when the program is built; the only place these values are set.
inline const std::string storeItemId = "6740413201";
inline const std::string supportAddress = "support@hushgate.app";
inline const std::string storeHost = "store.hushgate.app";
inline const std::string reviewHost = "reviews.hushgate.app";
inline const std::string companionBundleIdentifier = "io.hushgate.Shutterpost";
inline const std::string companionStoreItemId = "6740413202";
inline const std::string loginItemBundleIdentifier = "io.hushgate.Hushgate-autostart";
inline const std::string companyName = "Halv";

}  // namespace hushgate::build
