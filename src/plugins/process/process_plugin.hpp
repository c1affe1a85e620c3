#pragma once
#include "bridge/router.hpp"
#include "platform/process.hpp"

namespace vorena::plugins {

// "process.exit" ({code?}) and "process.restart"; both run on the main thread.
// `process` must outlive the router.
void registerProcessPlugin(bridge::Router& router, platform::ProcessControl& process);

}  // namespace vorena::plugins
