// An in-memory output system for tests: records every call and can fail a
// create, the write that reaches a chosen byte, or the close, or act as a
// pipe that fills up.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framerun/output_system.h"

namespace framerun::testkit {

class FakeOutput : public job::OutputSystem {
  public:
    // Failures to inject; each is an errno, or nullopt for success.
    std::optional<int> createErrno;
    std::optional<int> closeErrno;
    // The write that would carry byte number failAt (0-based) of the file
    // fails: with writeErrno, or, when that is nullopt, as a short write
    // that stores the bytes before failAt.
    std::optional<std::uint64_t> failAt;
    std::optional<int> writeErrno;
    // A pipe nobody reads: writes take bytes up to byte number fullAt and
    // then return -EAGAIN. Each WaitWritable answers waitAnswer (1: room
    // again, and roomPerWait more bytes fit; 0: woken by the stop; -errno).
    std::optional<std::uint64_t> fullAt;
    int waitAnswer = 1;
    std::uint64_t roomPerWait = 0;

    std::vector<std::uint8_t> bytes;      // what the file holds
    std::vector<std::size_t> writeSizes;  // the size asked of every write call
    std::string createdName;
    int createdDirectory = -1;  // the folder descriptor of the create
    int creates = 0;
    int closes = 0;
    int waits = 0;
    std::vector<int> wakeFds;  // the wake-up descriptor of every wait

    int Create(int directory, const std::string& name, int /*wakeFd*/) override {
        ++creates;
        createdName = name;
        createdDirectory = directory;
        if (createErrno) {
            return -*createErrno;
        }
        bytes.clear();
        return 7;
    }

    long Write(int, std::span<const std::uint8_t> data) override {
        writeSizes.push_back(data.size());
        std::size_t take = data.size();
        if (fullAt) {
            if (bytes.size() >= *fullAt) {
                return -EAGAIN;
            }
            take = std::min<std::size_t>(take, *fullAt - bytes.size());
        }
        if (failAt && *failAt < bytes.size() + data.size()) {
            if (writeErrno) {
                return -*writeErrno;
            }
            take = std::min<std::size_t>(take, *failAt - bytes.size());
        }
        bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<long>(take));
        return static_cast<long>(take);
    }

    int WaitWritable(int, int wakeFd) override {
        ++waits;
        wakeFds.push_back(wakeFd);
        if (waitAnswer == 1 && fullAt) {
            *fullAt += roomPerWait;
        }
        return waitAnswer;
    }

    int Close(int) override {
        ++closes;
        return closeErrno ? -*closeErrno : 0;
    }
};

}  // namespace framerun::testkit
