// How the system's refusals of the output file read: each errno of a create
// or a write becomes the I/O error code and message a user sees.
#include "framerun/output_system.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "framerun/failures.h"

namespace framerun {

using job::OutputError;

namespace {

TEST(OutputError, EachErrnoReadsAsItsCodeAndMessage) {
    const struct {
        const char* name;
        int error;
        int code;
        const char* message;
    } cases[] = {
        {"ENOENT", ENOENT, 3, "Invalid filename"},
        {"ENOTDIR", ENOTDIR, 3, "Invalid filename"},
        {"ENAMETOOLONG", ENAMETOOLONG, 3, "Invalid filename"},
        {"EINVAL", EINVAL, 3, "Invalid filename"},
        {"EACCES", EACCES, 5, "File access denied"},
        {"EPERM", EPERM, 5, "File access denied"},
        {"EROFS", EROFS, 5, "File access denied"},
        {"EISDIR", EISDIR, 5, "File access denied"},
        {"ETXTBSY", ETXTBSY, 5, "File access denied"},
        {"EMFILE", EMFILE, 4, "Too many open files"},
        {"ENFILE", ENFILE, 4, "Too many open files"},
        {"ENOSPC", ENOSPC, 101, "Disk full"},
        {"EDQUOT", EDQUOT, 101, "Disk full"},
        {"EFBIG", EFBIG, 101, "Disk full"},
        // Other errnos keep their number, even where it equals a known code.
        {"EIO", EIO, EIO, "I/O error 5"},
        {"ENETUNREACH", ENETUNREACH, ENETUNREACH, "I/O error 101"},
        {"EBADF", EBADF, EBADF, "I/O error 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const EInOutError error = OutputError(c.error);
        EXPECT_EQ(error.Code(), c.code);
        EXPECT_STREQ(error.what(), c.message);
    }
}

}  // namespace
}  // namespace framerun
