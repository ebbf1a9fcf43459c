#pragma once
// The configuration folder and the files the program keeps there (preferences, their lock and
// temporary files, the copies of a damaged file) can hold personal data: they are the user's
// alone, whatever the umask the program was started with.

#include <QString>
#include <sys/types.h>

namespace private_files {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Makes `folder` (and any missing folder above it) with mode 0700; an existing folder the user
// owns is set to 0700, one of another owner is left as it is. Empty on success, otherwise why
// the folder cannot be used.
QString ensureFolder(const QString& folder);

// Sets a file the program made to mode 0600; false when it could not.
bool restrictFile(const QString& path);

}  // namespace private_files
