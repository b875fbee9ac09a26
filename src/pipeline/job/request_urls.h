#pragma once

#include <string>
#include <vector>

#include "pipeline/job/provider_choice.h"
#include "pipeline/service_endpoints.h"

namespace tolvarin::pipeline {

// The services a run with `choice` sends requests to: the cloud
// transcription when the run transcribes with it, and the writer's service
// (the command-line writer's own requests included). Local transcription
// and the local writer talk to nothing but this computer.
std::vector<std::string> request_urls(const ProviderChoice& choice, bool transcribes,
                                      const ServiceEndpoints& endpoints);

}  // namespace tolvarin::pipeline
