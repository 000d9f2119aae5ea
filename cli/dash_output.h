// The system calls an output is written through for a command whose OUTPUT
// "-" is standard output (`framerun import CLIP -`): "-" is standard output
// as OpenStandardOutput opens it (output_target.h), written where it stands
// and never created or truncated; every other name is opened as the system
// opens it (job::OutputSystem).
#pragma once

#include <string>

#include "framerun/output_system.h"

namespace framerun::cli {

class DashOutput final : public job::OutputSystem {
  public:
    int Create(int directory, const std::string& name, int wakeFd) override;
};

}  // namespace framerun::cli
