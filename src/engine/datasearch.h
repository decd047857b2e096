// The data-file search over the data folders and the drives.
#pragma once
#include <cstdint>
#include <string>

namespace engine {

// 1 when the file or folder exists, else 0.
int32_t FileExist(const std::string& path);
// Where the system's multimedia settings keep the default CD drive: its
// ordinal among the CD drives in letter order (the registry's place, kept in
// the key-value store).
extern const char* const CDDefaultDriveKey;   // "System\CurrentControlSet\control\MediaResources\mci\cdaudio"
extern const char* const CDDefaultDriveName;  // "Default Drive"
// Drive index 0..25 (0 = A) of the default CD drive, or -1 (no drives, no
// such CD drive). Without the setting the first CD drive is the default.
int32_t CDDriveDefaultGet();
// 1 with the path of name in the DATA folder at the root of some drive (the
// default CD drive, the other CD drives, then every other drive, each in
// letter order), else 0.
int32_t DataFileSearchDrive(std::string& outPath, const std::string& name);
// 1 with the first existing of: command-line data folder, install data
// folder, program DATA folder, drives; else 0 with outPath empty.
int32_t DataFileSearch(std::string& outPath, const std::string& name);

}  // namespace engine
