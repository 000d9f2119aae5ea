/*
 * Puts the path and the system's text for errnoValue into the message, and keeps path and number
 * as well.
 */
#include "framerun/directory_error.h"

#include <system_error>

namespace framerun::job {

DirectoryError::DirectoryError(const std::filesystem::path& path, int errnoValue)
    : Exception(FailureKind::Directory, "Cannot open directory " + path.string() + ": " +
                                            std::generic_category().message(errnoValue)),
      path_(path),
      errno_(errnoValue) {}

}  // namespace framerun::job
