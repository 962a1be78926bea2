#pragma once
// Where the program keeps its files when no -base flag is given.
#include <string>

namespace vesk {

// Name of the file a system package leaves beside the executable: such a program folder belongs
// to the package manager, even for root, who could write into it.
inline constexpr const char* PACKAGED_MARKER = "vesk-vip.packaged";

// The answer to an update asked of a program that a system package installed.
inline constexpr const char* PACKAGED_UPDATE_REFUSAL =
    "Bản này được cài từ gói hệ thống: hãy cập nhật bằng trình quản lý gói (apt), không tải bản mới tại đây.";

// True when a system package put the program in `programDir` (its marker file is there).
bool InstalledFromPackage(const std::string& programDir);

// True when the program may keep its files in, and replace its executable in, `programDir`.
bool ProgramFolderWritable(const std::string& programDir);

// The user's data folder for the program: $XDG_DATA_HOME/vesk-vip, else ~/.local/share/vesk-vip.
std::string UserDataBaseDir();

// `programDir` while it is writable (so nothing a user has moves), else the user's data folder,
// created on demand.
std::string BaseDirForProgram(const std::string& programDir);

}  // namespace vesk
