// The product's systemd service: systemctl helpers and the four steps.
#pragma once

#include <chrono>
#include <string>

#include "installer/steps/host.h"

namespace zarn {

// Helpers: they log and return; they print nothing.
[[nodiscard]] bool sysServiceExists(const Host& host, std::string_view service);
[[nodiscard]] bool sysIsServiceActive(const Host& host, std::string_view service);
[[nodiscard]] loglib::Status sysStartService(const Host& host, std::string_view service);
[[nodiscard]] loglib::Status sysWaitForService(const Host& host, std::string_view service,
                                               std::chrono::nanoseconds timeout);
[[nodiscard]] loglib::Status sysStopService(const Host& host, std::string_view service);

// Steps: return on success, end the run through fail() otherwise.
void installZARNService(const Host& host);
void startZARNService(const Host& host);
void stopZARNService(const Host& host);
void stopAndRemoveZARNService(const Host& host);

}  // namespace zarn
