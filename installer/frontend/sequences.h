// The fixed sequences of steps, their hooks and completion blocks.
#pragma once

#include "installer/steps/host.h"
#include "installer/steps/payload.h"

namespace zarn {

void doNewInstallation(const Host& host, const PayloadTree& tree);
void doUpdateOrRepairInstallation(const Host& host, const PayloadTree& tree);
void doUpgradeInstallation(const Host& host, const PayloadTree& tree);
void doUninstall(const Host& host);

void postInstall(const Host& host);
void preUpdate(const Host& host);
void postUpdate(const Host& host);
void preUninstall(const Host& host);

}  // namespace zarn
