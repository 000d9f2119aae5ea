/*
 * Owns a file descriptor: a move leaves -1 behind, so one object closes it.
 */
#include "framerun/unique_fd.h"

#include <unistd.h>

#include <utility>

namespace framerun {

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        // The temporary closes the old descriptor once the new one is stored.
        UniqueFd old(std::exchange(fd_, std::exchange(other.fd_, -1)));
    }
    return *this;
}

}  // namespace framerun
