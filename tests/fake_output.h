// An in-memory output system for tests: records every call and can fail a
// create, the write that reaches a chosen byte, or the close.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "conversion/output_system.h"

namespace framerun::testing {

class FakeOutput : public OutputSystem {
  public:
    // Failures to inject; each is an errno, or nullopt for success.
    std::optional<int> createErrno;
    std::optional<int> closeErrno;
    // The write that would carry byte number failAt (0-based) of the file
    // fails: with writeErrno, or, when that is nullopt, as a short write
    // that stores the bytes before failAt.
    std::optional<std::uint64_t> failAt;
    std::optional<int> writeErrno;

    std::vector<std::uint8_t> bytes;      // what the file holds
    std::vector<std::size_t> writeSizes;  // the size asked of every write call
    std::string createdName;
    int creates = 0;
    int closes = 0;

    int Create(const std::string& name) override {
        ++creates;
        createdName = name;
        if (createErrno) {
            return -*createErrno;
        }
        bytes.clear();
        return 7;
    }

    long Write(int, std::span<const std::uint8_t> data) override {
        writeSizes.push_back(data.size());
        std::size_t take = data.size();
        if (failAt && *failAt < bytes.size() + data.size()) {
            if (writeErrno) {
                return -*writeErrno;
            }
            take = static_cast<std::size_t>(*failAt - bytes.size());
        }
        bytes.insert(bytes.end(), data.begin(), data.begin() + static_cast<long>(take));
        return static_cast<long>(take);
    }

    int Close(int) override {
        ++closes;
        return closeErrno ? -*closeErrno : 0;
    }
};

}  // namespace framerun::testing
