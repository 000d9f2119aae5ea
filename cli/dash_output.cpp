/*
 * Opens "-" through OpenStandardOutput and any other name through OutputSystem::Create, handing
 * wakeFd to both.
 */
#include "cli/dash_output.h"

#include "framerun/output_target.h"

namespace framerun::cli {

int DashOutput::Create(int directory, const std::string& name, int wakeFd) {
    return name == "-" ? OpenStandardOutput(wakeFd) : OutputSystem::Create(directory, name, wakeFd);
}

}  // namespace framerun::cli
