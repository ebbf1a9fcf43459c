#pragma once
// Whole-file writes that a crash, a full disk or a refused folder can never leave half done:
// the bytes go to a temporary file next to the target, which replaces the target only once
// every byte has reached it.

#include <QString>
#include <string_view>

namespace atomic_file {

// Writes `bytes` to `path` (replacing what is there); empty on success, otherwise the reason,
// and the file at `path` is as it was. No temporary file is left behind either way.
QString write(const QString& path, std::string_view bytes);

}  // namespace atomic_file
