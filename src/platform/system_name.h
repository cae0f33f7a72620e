#pragma once
// How the server is told which system this build runs on (the device
// description sent at pairing): the platform this build was compiled for.

namespace reveri::platform {

#ifdef _WIN32
inline constexpr const char* kSystemId = "windows";
inline constexpr const char* kSystemName = "Windows";
#else
inline constexpr const char* kSystemId = "linux";
inline constexpr const char* kSystemName = "Linux";
#endif

} // namespace reveri::platform
