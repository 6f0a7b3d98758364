/*
 * Chooses the platform: a test's override while one is set, else the build's system platform.
 */
#include "platform/platform.h"

namespace veskdata {

namespace {
Platform* g_override = nullptr;
}

Platform* CurrentPlatform() {
    return g_override != nullptr ? g_override : SystemPlatform();
}

void SetPlatformForTesting(Platform* platform) {
    g_override = platform;
}

}  // namespace veskdata
