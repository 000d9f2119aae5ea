#include "cli/interrupt_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "cli/cli.h"

namespace framerun::cli {

namespace {

UniqueFd Checked(int fd, const char* what) {
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return UniqueFd(fd);
}

void Raise(int eventFd) {
    const std::uint64_t one = 1;
    // An eventfd takes 8 bytes at once or not at all; it only fails when its
    // counter is near overflow, and then it is readable anyway.
    [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof one);
}

}  // namespace

// The descriptors are made before the signals are held, and the held_
// member ends after the watcher and the signalfd: a watch that cannot be
// made leaves the mask as it found it.
InterruptWatch::InterruptWatch()
    : wake_(Checked(::eventfd(0, EFD_CLOEXEC), "eventfd")),
      quit_(Checked(::eventfd(0, EFD_CLOEXEC), "eventfd")),
      held_(Watched()),
      // A signal that came before the mask closed is pending now and shows
      // up on the signalfd like any later one.
      signalFd_(Checked(::signalfd(-1, &held_.Signals(), SFD_CLOEXEC), "signalfd")),
      watcher_([this] { Watch(); }) {}

InterruptWatch::~InterruptWatch() {
    Raise(quit_.Get());
    watcher_.join();
}

int InterruptWatch::ExitCodeOf(int signal) noexcept {
    return signal == SIGHUP ? kExitHangUp : kExitInterrupted;
}

sigset_t InterruptWatch::Watched() noexcept {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    if (!Ignored(SIGHUP)) {
        sigaddset(&signals, SIGHUP);
    }
    return signals;
}

void InterruptWatch::Watch() {
    pollfd fds[2] = {{signalFd_.Get(), POLLIN, 0}, {quit_.Get(), POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Signals first: one that came with the end of the watch still counts.
        if ((fds[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(signalFd_.Get(), &info, sizeof info) == sizeof info) {
                const int signal = static_cast<int>(info.ssi_signo);
                int none = 0;
                signal_.compare_exchange_strong(none, signal);
                if (stop_.exchange(true)) {
                    // The second request: the user does not want to wait for
                    // the job to wind down (a write that cannot be cut short,
                    // or an error message stuck on a full pipe).
                    ::_exit(ExitCodeOf(signal));
                }
                Raise(wake_.Get());
            }
            continue;
        }
        if (fds[1].revents != 0) {
            return;
        }
    }
}

}  // namespace framerun::cli
